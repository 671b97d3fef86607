/*
 * Tests the menu's text helpers (the Russian plural of the unit, durations), the rows
 * build_menu_model makes from an App, a MenuContext and an instant, and the setting codes
 * apply_menu_setting takes. MenuTest pins the time zone and places each instant at local noon, so
 * "today" and the Monday-to-Sunday week come out the same on every machine. MenuSettingTest adds a
 * scratch folder holding the data file, so each switch's save can be read back through parse_data.
 * The last two tests go through the global APP cell and the overloads that take no App; they reset
 * the cell so that no state outlives them.
 */
#include "menu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "clock.hpp"
#include "engine.hpp"
#include "support.hpp"

namespace nk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Wednesday is the "today" of most tests; Monday and Sunday bound its week, which the week submenu
// lists from Monday to Sunday.
constexpr Date kWednesday{2025y, std::chrono::March, 5d};  // week of Monday 2025-03-03
constexpr Date kMonday{2025y, std::chrono::March, 3d};
constexpr Date kSunday{2025y, std::chrono::March, 9d};

// Pins the local time zone so that dates and midnights are the same on every machine.
class MenuTest : public ::testing::Test {
 protected:
  // A member, so the zone stays pinned for the whole life of each test's fixture, body included.
  test::ZoneGuard zone_{"Europe/Moscow"};

  // Local midnight plus 43200 seconds; noon keeps the instant well inside its day even where an
  // hour is gained or lost. The dereference assumes local_midnight found a midnight for d.
  static double noon(Date d) { return static_cast<double>(*test::local_midnight(d)) + 12 * 3600; }

  // The menu sums the minutes field, not the clock times: two Wednesday records of 25 and 50
  // minutes make 75, shown as "1 ч 15 мин".
  static Record record(Date d, std::uint32_t minutes = 25) { return Record{d, "09:00", "09:25", minutes, {}, 0}; }

  // The base context: the "check" offer yields the "Проверить обновления…" row, and the login
  // title and flag yield the checked autostart row. Tests copy it and change single fields.
  static MenuContext context() {
    MenuContext c;
    c.update.kind = UpdateOfferKind::check;
    c.login_title = "Запуск при входе в систему";
    c.login_enabled = true;
    return c;
  }

  // Finds the first top-level item with this title; when none matches it records a failure and
  // returns a static empty item, so the caller's checks still run on a valid reference.
  static const MenuItem& top(const MenuModel& m, std::string_view title) {
    for (const MenuItem& item : m.items) {
      if (item.title == title) return item;
    }
    static const MenuItem missing{};
    ADD_FAILURE() << "no entry " << title;
    return missing;
  }

};

// Ending in 1 but not 11 takes "нувелар"; ending in 2 to 4 but not 12 to 14 takes "нувелара";
// everything else, zero included, takes "нувеларов". 101, 111, 112 and 1001 check that only the
// last two digits decide.
TEST(UnitWord, RussianPluralOfTheCount) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "нувеларов"},   {1, "нувелар"},    {2, "нувелара"},    {4, "нувелара"},    {5, "нувеларов"},
      {11, "нувеларов"},  {12, "нувеларов"}, {14, "нувеларов"},  {21, "нувелар"},    {22, "нувелара"},
      {101, "нувелар"},   {111, "нувеларов"}, {112, "нувеларов"}, {1001, "нувелар"},
  };
  for (const auto& [n, word] : cases) EXPECT_EQ(unit_word(n), word) << n;
}

// Under an hour shows minutes alone; whole hours show hours alone; otherwise the minutes get two
// digits: 65 gives "1 ч 05 мин". 1439 is the last minute of a day.
TEST(DurationText, MinutesAndHours) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "0 мин"}, {45, "45 мин"}, {59, "59 мин"}, {60, "1 ч"}, {65, "1 ч 05 мин"},
      {135, "2 ч 15 мин"}, {600, "10 ч"}, {1439, "23 ч 59 мин"},
  };
  for (const auto& [m, text] : cases) EXPECT_EQ(duration_text(m), text) << m;
}

// A default App gives an idle engine in focus: the start row reads "Начать фокус" and reset and
// skip are disabled. The first row counts only Wednesday's two records, 2 intervals and 75
// minutes; Monday's record is not today's.
TEST_F(MenuTest, TopLevelRowsInOrder) {
  App app;
  app.data.history = {record(kWednesday), record(kWednesday, 50), record(kMonday)};
  const MenuModel model = build_menu_model(app, context(), noon(kWednesday));

  using K = MenuItemKind;
  using A = MenuAction;
  struct Row {
    K kind;
    const char* title;
    bool enabled;
    bool checked;
    const char* key;
    A action;
  };
  const Row rows[] = {
      {K::item, "Сегодня · 2 нувелара · 1 ч 15 мин", false, false, "", A::none},
      {K::separator, "", true, false, "", A::none},
      {K::item, "Начать фокус", true, false, "", A::toggle},
      {K::item, "Сбросить", false, false, "", A::reset},
      {K::item, "Пропустить перерыв", false, false, "", A::skip},
      {K::separator, "", true, false, "", A::none},
      {K::item, "Статистика…", true, false, "s", A::stats},
      {K::submenu, "Эта неделя", true, false, "", A::none},
      {K::separator, "", true, false, "", A::none},
      {K::item, "Настройки…", true, false, ",", A::settings},
      {K::submenu, "Сочетание клавиш: ⌃⌥P", true, false, "", A::none},
      {K::item, "Звук", true, true, "", A::sound},
      {K::item, "Запуск при входе в систему", true, true, "", A::autostart},
      {K::submenu, "Квинт", true, false, "", A::none},
      {K::item, "Скрыть плавающий таймер", true, false, "", A::disc},
      {K::separator, "", true, false, "", A::none},
      {K::item, "Nuvelara Kwint 1.9.2", false, false, "", A::none},
      {K::item, "Проверить обновления…", true, false, "", A::updates},
      {K::item, "Выйти", true, false, "q", A::quit},
  };
  ASSERT_EQ(model.items.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE("row " + std::to_string(i + 1));
    const MenuItem& item = model.items[i];
    EXPECT_EQ(item.kind, rows[i].kind);
    EXPECT_EQ(item.title, rows[i].title);
    EXPECT_EQ(item.enabled, rows[i].enabled);
    EXPECT_EQ(item.checked, rows[i].checked);
    EXPECT_EQ(item.key, rows[i].key);
    EXPECT_EQ(item.action, rows[i].action);
    // Only the start entry, at index 2, carries the shortcut, here the default ⌃⌥P.
    EXPECT_EQ(item.show_hotkey, i == 2);
  }
  EXPECT_EQ(model.hotkey, Hotkey::ctrl_opt_p);
}

// A record on another day leaves today at zero, which takes the plural form "нувеларов" and "0
// мин".
TEST_F(MenuTest, NoRecordsToday) {
  App app;
  app.data.history = {record(kMonday)};
  const MenuModel model = build_menu_model(app, context(), noon(kWednesday));
  EXPECT_EQ(model.items[0].title, "Сегодня · 0 нувеларов · 0 мин");
}

// Switched off, the sound and login rows lose their checks, and the floating-timer row changes its
// title to "Показать…" while keeping the disc action; the login row's title is whatever the
// context supplies.
TEST_F(MenuTest, SwitchesFollowTheSettings) {
  App app;
  app.data.settings.sound = false;
  app.data.settings.show_disc = false;
  MenuContext c = context();
  c.login_title = "Login";
  c.login_enabled = false;
  const MenuModel model = build_menu_model(app, c, noon(kWednesday));
  EXPECT_FALSE(top(model, "Звук").checked);
  EXPECT_FALSE(top(model, "Login").checked);
  EXPECT_EQ(top(model, "Показать плавающий таймер").action, MenuAction::disc);
}

// The start title follows the run state: idle gives "Начать фокус" in focus and "Начать перерыв"
// in either break, running gives "Пауза", paused gives "Продолжить". Reset is enabled in every
// case except idle focus; skip is enabled only in breaks.
TEST_F(MenuTest, StartEntryAndTimerCommandsFollowTheEngine) {
  struct Case {
    nk::Run run;
    Phase phase;
    const char* start;
    bool reset;
    bool skip;
  };
  const Case cases[] = {
      {nk::Run::idle, Phase::focus, "Начать фокус", false, false},
      {nk::Run::idle, Phase::short_break, "Начать перерыв", true, true},
      {nk::Run::idle, Phase::long_break, "Начать перерыв", true, true},
      {nk::Run::running, Phase::focus, "Пауза", true, false},
      {nk::Run::running, Phase::short_break, "Пауза", true, true},
      {nk::Run::paused, Phase::focus, "Продолжить", true, false},
      {nk::Run::paused, Phase::long_break, "Продолжить", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    App app;
    app.engine.run_state.run = c.run;
    app.engine.phase = c.phase;
    const MenuModel model = build_menu_model(app, context(), noon(kWednesday));
    EXPECT_EQ(model.items[2].title, c.start);
    EXPECT_EQ(model.items[3].enabled, c.reset);
    EXPECT_EQ(model.items[4].enabled, c.skip);
  }
}

// An unavailable offer drops the updates row, leaving 18 rows with the version still at index 16
// and "Выйти" last. An install title trims the version's outer whitespace, including U+00A0 and
// U+3000 but not the inner space of "2.1 beta", and leaves the version out when nothing remains.
TEST_F(MenuTest, UpdateEntryByOffer) {
  struct Case {
    UpdateOfferKind kind;
    const char* version;
    const char* title;  // nullptr: no entry
  };
  const Case cases[] = {
      {UpdateOfferKind::unavailable, "", nullptr},
      {UpdateOfferKind::check, "", "Проверить обновления…"},
      {UpdateOfferKind::install, "  2.0  ", "Установить обновление 2.0…"},
      {UpdateOfferKind::install, "\t2.1 beta\n", "Установить обновление 2.1 beta…"},
      {UpdateOfferKind::install, "   ", "Установить обновление…"},
      {UpdateOfferKind::install, "\u00a02.2\u3000", "Установить обновление 2.2…"},
      {UpdateOfferKind::install, "", "Установить обновление…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    MenuContext ctx = context();
    ctx.update = UpdateOffer{c.kind, c.version};
    const MenuModel model = build_menu_model(App{}, ctx, noon(kWednesday));
    const auto& items = model.items;
    ASSERT_EQ(items.size(), c.title ? 19u : 18u);
    EXPECT_EQ(items[16].title, "Nuvelara Kwint 1.9.2");
    EXPECT_EQ(items.back().title, "Выйти");
    if (c.title) {
      EXPECT_EQ(items[17].title, c.title);
      EXPECT_EQ(items[17].action, MenuAction::updates);
      EXPECT_TRUE(items[17].enabled);
    }
  }
}

// The total is 15+3+1+2+1 = 22: the previous Sunday and the next Monday fall outside the week. The
// count is right-aligned in two places, the bar stops at 12 dots for Monday's 15, and Friday's row
// is disabled although it has records.
TEST_F(MenuTest, WeekSubmenu) {
  App app;
  for (int i = 0; i < 15; ++i) app.data.history.push_back(record(kMonday));
  for (int i = 0; i < 3; ++i) app.data.history.push_back(record(add_days(kMonday, 1)));
  app.data.history.push_back(record(kWednesday));
  app.data.history.push_back(record(add_days(kMonday, 4)));  // dated later in the week: still counted
  app.data.history.push_back(record(add_days(kMonday, 4)));
  app.data.history.push_back(record(kSunday));                // this week's last day belongs to it
  app.data.history.push_back(record(add_days(kMonday, -1)));  // last week's Sunday
  app.data.history.push_back(record(add_days(kMonday, 7)));   // next week's Monday

  const MenuModel model = build_menu_model(app, context(), noon(kWednesday));
  // Index 7 is the week submenu: seven weekday rows, a separator, then the total.
  const MenuItem& week = model.items[7];
  ASSERT_EQ(week.kind, MenuItemKind::submenu);
  ASSERT_EQ(week.items.size(), 9u);

  const std::pair<const char*, bool> rows[] = {
      {"Пн  15  ●●●●●●●●●●●●", true}, {"Вт   3  ●●●", true},  {"Ср   1  ●  ← сегодня", true},
      {"Чт   0  ", false},             {"Пт   2  ●●", false},  {"Сб   0  ", false},
      {"Вс   1  ●", false},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    const MenuItem& row = week.items[i];
    EXPECT_EQ(row.kind, MenuItemKind::item);
    EXPECT_EQ(row.title, rows[i].first);
    EXPECT_EQ(row.enabled, rows[i].second) << row.title;
    EXPECT_FALSE(row.checked);
    EXPECT_EQ(row.action, MenuAction::none);
  }
  EXPECT_EQ(week.items[7].kind, MenuItemKind::separator);
  EXPECT_EQ(week.items[8].title, "Всего: 22 нувелара");
  EXPECT_FALSE(week.items[8].enabled);
  EXPECT_EQ(week.items[8].action, MenuAction::none);
}

// Rows up to and including today are enabled and only today's row is marked. With no records,
// Sunday's row keeps its two-space gap before the mark even though its bar is empty.
TEST_F(MenuTest, WeekRowsEnabledUpToToday) {
  struct Case {
    Date today;
    int enabled_rows;
  };
  for (const Case& c : {Case{kMonday, 1}, Case{kWednesday, 3}, Case{kSunday, 7}}) {
    const MenuModel model = build_menu_model(App{}, context(), noon(c.today));
    const auto& rows = model.items[7].items;
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(rows[static_cast<std::size_t>(i)].title);
      EXPECT_EQ(rows[static_cast<std::size_t>(i)].enabled, i < c.enabled_rows);
      const bool marked = rows[static_cast<std::size_t>(i)].title.ends_with("  ← сегодня");
      EXPECT_EQ(marked, i == c.enabled_rows - 1);
    }
  }
  EXPECT_EQ(build_menu_model(App{}, context(), noon(kSunday)).items[7].items[6].title, "Вс   0    ← сегодня");
  // On a Sunday, today's own intervals count in its row and in the week's total.
  App sunday;
  sunday.data.history.push_back(record(kSunday));
  const MenuModel on_sunday = build_menu_model(sunday, context(), noon(kSunday));
  EXPECT_EQ(on_sunday.items[7].items[6].title, "Вс   1  ●  ← сегодня");
  EXPECT_EQ(on_sunday.items[7].items[8].title, "Всего: 1 нувелар");
}

// Before the wall clock is first read the followed instant is no date: nothing is counted as
// today's or this week's, and no weekday of the epoch's week is marked as today.
TEST_F(MenuTest, NoDayIsCountedBeforeTheWallClockIsRead) {
  // With the flag set, the week submenu shrinks to its total line alone. Even at instant 0.0, the
  // epoch, the 1970-01-01 record is not counted; once the flag is cleared the Wednesday record
  // counts.
  App app;
  app.wall_clock_unread = true;
  app.data.history.push_back(record(1970y / std::chrono::January / 1));
  app.data.history.push_back(record(kWednesday));
  for (const double now : {0.0, noon(kWednesday)}) {
    const MenuModel model = build_menu_model(app, context(), now);
    EXPECT_EQ(model.items[0].title, "Сегодня · 0 нувеларов · 0 мин") << now;
    const MenuItem& week = top(model, "Эта неделя");
    ASSERT_EQ(week.items.size(), 1u) << now;
    EXPECT_EQ(week.items[0].title, "Всего: 0 нувеларов") << now;
    EXPECT_FALSE(week.items[0].enabled) << now;
  }
  app.wall_clock_unread = false;
  EXPECT_EQ(build_menu_model(app, context(), noon(kWednesday)).items[0].title, "Сегодня · 1 нувелар · 25 мин");
}

// The submenu title names the current choice and adds a suffix when the shortcut is taken or
// failed; "выключено" ignores the status. The start entry shows the shortcut only when the status
// is ok and a shortcut is set.
TEST_F(MenuTest, ShortcutSubmenuAndStartEntryShortcut) {
  struct Case {
    Hotkey hotkey;
    HotkeyStatus status;
    const char* title;
    bool show_hotkey;
  };
  const Case cases[] = {
      {Hotkey::ctrl_opt_p, HotkeyStatus::ok, "Сочетание клавиш: ⌃⌥P", true},
      {Hotkey::opt_cmd_p, HotkeyStatus::taken, "Сочетание клавиш: ⌥⌘P (занято другой программой)", false},
      {Hotkey::ctrl_opt_space, HotkeyStatus::failed, "Сочетание клавиш: ⌃⌥Пробел (не удалось включить)", false},
      {Hotkey::ctrl_opt_cmd_p, HotkeyStatus::ok, "Сочетание клавиш: ⌃⌥⌘P", true},
      {Hotkey::off, HotkeyStatus::failed, "Сочетание клавиш: выключено", false},
      {Hotkey::off, HotkeyStatus::taken, "Сочетание клавиш: выключено", false},
      {Hotkey::off, HotkeyStatus::ok, "Сочетание клавиш: выключено", false},
  };
  const std::pair<const char*, std::uint8_t> choices[] = {
      {"⌃⌥P", 1}, {"⌥⌘P", 2}, {"⌃⌥⌘P", 3}, {"⌃⌥Пробел", 4}, {"выключено", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    App app;
    app.data.settings.hotkey = c.hotkey;
    MenuContext ctx = context();
    ctx.hotkey_status = c.status;
    const MenuModel model = build_menu_model(app, ctx, noon(kWednesday));
    EXPECT_EQ(model.hotkey, c.hotkey);
    EXPECT_EQ(model.items[2].show_hotkey, c.show_hotkey);
    const MenuItem& sub = model.items[10];
    ASSERT_EQ(sub.kind, MenuItemKind::submenu);
    EXPECT_EQ(sub.title, c.title);
    ASSERT_EQ(sub.items.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
      const MenuItem& entry = sub.items[i];
      EXPECT_EQ(entry.title, choices[i].first);
      EXPECT_EQ(entry.arg, choices[i].second);
      EXPECT_EQ(entry.action, MenuAction::hotkey);
      EXPECT_TRUE(entry.enabled);
      EXPECT_EQ(entry.key, "");
      EXPECT_EQ(entry.checked, entry.arg == static_cast<std::uint8_t>(c.hotkey));
    }
  }
}

// The material submenu sits at index 13. Each entry's arg is its position, and the check compares
// that position with Kwint's numeric value, so clear, soft and frosted must be 0, 1 and 2.
TEST_F(MenuTest, MaterialSubmenu) {
  for (Kwint current : {Kwint::clear, Kwint::soft, Kwint::frosted}) {
    App app;
    app.data.settings.kwint = current;
    const MenuModel model = build_menu_model(app, context(), noon(kWednesday));
    const MenuItem& sub = model.items[13];
    ASSERT_EQ(sub.items.size(), 3u);
    const char* titles[] = {"Прозрачное", "Слегка матовое", "Матовое"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sub.items[i].title, titles[i]);
      EXPECT_EQ(sub.items[i].arg, i);
      EXPECT_EQ(sub.items[i].action, MenuAction::kwint);
      EXPECT_EQ(sub.items[i].checked, i == static_cast<std::size_t>(current));
    }
  }
}

// The menu's switches change the settings and write the data file; other codes touch nothing.
class MenuSettingTest : public MenuTest {
 protected:
  // mkdtemp fills in the XXXXXX of the writable array and makes the folder. The data file itself
  // does not exist until a setting is saved.
  void SetUp() override {
    MenuTest::SetUp();
    char dir_template[] = "/tmp/nk-menu-XXXXXX";
    dir_ = mkdtemp(dir_template);
    app_.data_path = (dir_ / "data.json").string();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    MenuTest::TearDown();
  }

  // Empty when no file was written; a file that does not parse fails the test with the parser's
  // text.
  std::optional<Data> saved_data() const {
    std::ifstream in(app_.data_path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto parsed = parse_data(text.str());
    if (auto* data = std::get_if<Data>(&parsed)) return *data;
    ADD_FAILURE() << std::get<ParseError>(parsed).text;
    return std::nullopt;
  }

  fs::path dir_;
  App app_;
};

// Code 5 sets the shortcut from the value, and 8 sets the material. Codes 6 and 9 toggle, so 77
// acts like 0. Each case starts from default settings with no file, so the saved file shows that
// this very call wrote it.
TEST_F(MenuSettingTest, SwitchesChangeAndSave) {
  struct Case {
    std::uint8_t code;
    std::uint8_t value;
    Settings expected;
  };
  // Builds the expected settings as the defaults with a single change applied.
  const auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {5, 2, with([](Settings& s) { s.hotkey = Hotkey::opt_cmd_p; })},
      {5, 0, with([](Settings& s) { s.hotkey = Hotkey::off; })},
      {6, 0, with([](Settings& s) { s.sound = false; })},
      {6, 77, with([](Settings& s) { s.sound = false; })},
      {8, 2, with([](Settings& s) { s.kwint = Kwint::frosted; })},
      {8, 0, with([](Settings& s) { s.kwint = Kwint::clear; })},
      {9, 0, with([](Settings& s) { s.show_disc = false; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(c.code) << " value " << int(c.value));
    fs::remove(app_.data_path);
    app_.data.settings = Settings{};
    EXPECT_TRUE(apply_menu_setting(app_, c.code, c.value, test::clocks_at(noon(kWednesday))));
    EXPECT_EQ(app_.data.settings, c.expected);
    const auto saved = saved_data();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->settings, c.expected);
  }
}

// Sound and the floating timer both start on, so each press flips them: off, on, off.
TEST_F(MenuSettingTest, SwitchesInvertEachTime) {
  for (bool expected : {false, true, false}) {
    apply_menu_setting(app_, 6, 0, test::clocks_at(noon(kWednesday)));
    apply_menu_setting(app_, 9, 0, test::clocks_at(noon(kWednesday)));
    EXPECT_EQ(app_.data.settings.sound, expected);
    EXPECT_EQ(app_.data.settings.show_disc, expected);
  }
}

// Choice values beyond their enumerations are refused: a shortcut of 5 or 255 (the valid values
// are 0 to 4) and a material of 3 (0 to 2). A refused call returns false, changes nothing and
// writes no file.
TEST_F(MenuSettingTest, OtherCodesNeitherChangeNorSave) {
  // 7 (launch at login) is handled by the shell; a choice value outside its enumeration would be
  // written into the data file as a name that does not exist.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {7, 1}, {3, 1}, {0, 0}, {1, 0}, {10, 0}, {11, 0}, {12, 0}, {255, 0}, {5, 5}, {5, 255}, {8, 3},
  };
  for (const auto& [code, value] : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int(code) << " value " << int(value));
    EXPECT_FALSE(apply_menu_setting(app_, code, value, test::clocks_at(noon(kWednesday))));
    EXPECT_EQ(app_.data.settings, Settings{});
    EXPECT_FALSE(fs::exists(app_.data_path));
  }
}

// With the cell empty, no model is built and the setting is dropped; nothing installs state in the
// cell.
TEST_F(MenuSettingTest, WithoutStateNothingHappens) {
  APP.borrow_mut()->reset();
  EXPECT_FALSE(build_menu_model(context()).has_value());
  apply_menu_setting(6, 0, test::clocks_at(noon(kWednesday)));
  EXPECT_FALSE(APP.borrow()->has_value());
}

// The path is copied before app_ is moved into the cell. Code 8 with value 0 selects the clear
// material, which the cell's model shows as the first material entry checked, and its save creates
// the data file. The cell is reset afterward so later tests start with it empty.
TEST_F(MenuSettingTest, CellWrappersUseTheInstalledState) {
  const std::string data_path = app_.data_path;
  *APP.borrow_mut() = std::move(app_);
  apply_menu_setting(8, 0, test::clocks_at(noon(kWednesday)));
  {
    const auto model = build_menu_model(context());
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->items[13].items[0].checked);
  }
  EXPECT_EQ(APP.borrow()->value().data.settings.kwint, Kwint::clear);
  EXPECT_TRUE(fs::exists(data_path));
  APP.borrow_mut()->reset();
}

}  // namespace
}  // namespace nk
