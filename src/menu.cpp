/*
 * Builds the status menu's model from the application state: today's count and minutes, the start,
 * reset and skip items with their enabling rules, a week submenu, the settings items and the
 * update offer. apply_menu_setting changes one setting chosen from the menu and saves the state.
 * The remaining functions produce the Russian texts: the plural of the unit word, durations,
 * shortcut labels, Kwint titles and weekday abbreviations. The overloads without an App borrow the
 * global APP cell and do nothing when it is empty.
 */
#include "menu.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "clock.hpp"
#include "datafile.hpp"
#include "engine.hpp"
#include "stats.hpp"

namespace nk {
namespace {

MenuItem action_item(std::string title, MenuAction action, bool enabled = true, std::string key = {}) {
  MenuItem item;
  item.title = std::move(title);
  item.action = action;
  item.enabled = enabled;
  item.key = std::move(key);
  return item;
}

// An item with no action, disabled unless the caller asks otherwise; used for informational lines.
MenuItem inert_line(std::string title, bool enabled = false) {
  return action_item(std::move(title), MenuAction::none, enabled);
}

MenuItem separator() {
  MenuItem item;
  item.kind = MenuItemKind::separator;
  return item;
}

MenuItem submenu(std::string title, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItemKind::submenu;
  item.title = std::move(title);
  item.items = std::move(items);
  return item;
}

// A checkable item whose arg carries the enumeration value as a byte.
MenuItem choice(std::string_view title, MenuAction action, std::uint8_t arg, bool checked) {
  MenuItem item = action_item(std::string(title), action);
  item.arg = arg;
  item.checked = checked;
  return item;
}

// For example, 21 gives "21 нувелар".
std::string count_text(std::uint64_t n) {
  return std::to_string(n) + " " + std::string(unit_word(n));
}

std::string start_title(const Engine& engine) {
  // A paused or running timer decides the title on its own. Only an idle timer is labelled by its
  // phase.
  switch (engine.run_state.run) {
    case Run::paused: return "Продолжить";
    case Run::running: return "Пауза";
    case Run::idle: break;
  }
  return engine.phase == Phase::focus ? "Начать фокус" : "Начать перерыв";
}

std::string update_title(std::string_view version) {
  // A version that is blank after trimming gives the title without a version.
  const std::string_view trimmed = trim_white(version);
  if (trimmed.empty()) return "Установить обновление…";
  return "Установить обновление " + std::string(trimmed) + "…";
}

// Without a date (the wall clock never read) there is no week: nothing is counted.
std::vector<MenuItem> week_rows(const std::vector<Record>& history, std::optional<Date> known_today) {
  using namespace std::chrono;
  // Without a date there is no week, so the submenu has only a zero total.
  if (!known_today) return {inert_line("Всего: " + count_text(0))};
  const Date today = *known_today;
  // iso_encoding runs from Monday 1 to Sunday 7. On a Wednesday the index is 2, so monday is two
  // days back.
  const unsigned weekday_index = weekday(sys_days(today)).iso_encoding() - 1;  // Monday 0
  const Date monday = add_days(today, -static_cast<int>(weekday_index));

  std::array<std::uint64_t, 7> counts{};
  const Date sunday = add_days(monday, 6);
  for (const Record& record : history) {
    // Only records from Monday through Sunday of this week count; the index is the day offset, 0
    // to 6.
    if (record.date < monday || record.date > sunday) continue;
    ++counts[static_cast<std::size_t>(days_between(monday, record.date))];
  }

  std::vector<MenuItem> rows;
  std::uint64_t total = 0;
  for (int i = 0; i < 7; ++i) {
    const Date day = add_days(monday, i);
    const std::uint64_t count = counts[static_cast<std::size_t>(i)];
    total += count;
    std::string number = std::to_string(count);
    // Counts are padded to two characters, so 5 becomes " 5" and 12 stays as it is. At most 12
    // dots are drawn.
    if (number.size() < 2) number.insert(0, 2 - number.size(), ' ');
    std::string title = std::string(weekday_abbrev(day)) + "  " + number + "  ";
    for (std::uint64_t d = 0; d < std::min<std::uint64_t>(count, 12); ++d) title += "●";
    if (day == today) title += "  ← сегодня";
    // Every row is inert. Today and earlier days are enabled, and later days are greyed.
    rows.push_back(inert_line(std::move(title), day <= today));
  }
  rows.push_back(separator());
  rows.push_back(inert_line("Всего: " + count_text(total)));
  return rows;
}

std::string hotkey_menu_title(Hotkey hotkey, HotkeyStatus status) {
  std::string title = "Сочетание клавиш: " + std::string(hotkey_label(hotkey));
  // A suffix is added only when a shortcut is chosen and its registration is taken or has failed.
  if (hotkey != Hotkey::off && status == HotkeyStatus::taken) title += " (занято другой программой)";
  if (hotkey != Hotkey::off && status == HotkeyStatus::failed) title += " (не удалось включить)";
  return title;
}

std::vector<MenuItem> hotkey_choices(Hotkey current) {
  std::vector<MenuItem> items;
  for (Hotkey h : hotkey_menu_order) {
    items.push_back(choice(hotkey_label(h), MenuAction::hotkey, static_cast<std::uint8_t>(h), h == current));
  }
  return items;
}

std::vector<MenuItem> kwint_choices(Kwint current) {
  std::vector<MenuItem> items;
  for (Kwint k : {Kwint::clear, Kwint::soft, Kwint::frosted}) {
    items.push_back(choice(kwint_title(k), MenuAction::kwint, static_cast<std::uint8_t>(k), k == current));
  }
  return items;
}

}  // namespace

MenuModel build_menu_model(const App& app, const MenuContext& context, double now) {
  // Before the wall clock was first read no date is known: no record is today's.
  const std::optional<Date> today =
      app.wall_clock_unread ? std::nullopt : std::optional<Date>(local_from_unix_secs(now).date);
  const Settings& settings = app.data.settings;
  const Engine& engine = app.engine;

  std::uint64_t today_count = 0;
  // Adding past the 32-bit limit wraps modulo 2^32.
  std::uint32_t today_minutes = 0;  // wraps like the stored unsigned minutes
  for (const Record& record : app.data.history) {
    if (record.date != today) continue;
    ++today_count;
    today_minutes += record.minutes;
  }

  MenuModel model;
  model.hotkey = settings.hotkey;
  auto& items = model.items;

  items.push_back(inert_line("Сегодня · " + count_text(today_count) + " · " + duration_text(today_minutes)));
  items.push_back(separator());

  MenuItem start = action_item(start_title(engine), MenuAction::toggle);
  // The shortcut is shown on the start item only when one is chosen and its registration
  // succeeded.
  start.show_hotkey = settings.hotkey != Hotkey::off && context.hotkey_status == HotkeyStatus::ok;
  items.push_back(std::move(start));
  // Reset is disabled only when the timer is idle in focus. Skip is enabled in any phase other
  // than focus.
  const bool idle_focus = engine.run_state.run == Run::idle && engine.phase == Phase::focus;
  items.push_back(action_item("Сбросить", MenuAction::reset, !idle_focus));
  items.push_back(action_item("Пропустить перерыв", MenuAction::skip, engine.phase != Phase::focus));
  items.push_back(separator());

  items.push_back(action_item("Статистика…", MenuAction::stats, true, "s"));
  items.push_back(submenu("Эта неделя", week_rows(app.data.history, today)));
  items.push_back(separator());

  items.push_back(action_item("Настройки…", MenuAction::settings, true, ","));
  items.push_back(submenu(hotkey_menu_title(settings.hotkey, context.hotkey_status), hotkey_choices(settings.hotkey)));
  MenuItem sound = action_item("Звук", MenuAction::sound);
  sound.checked = settings.sound;
  items.push_back(std::move(sound));
  MenuItem login = action_item(context.login_title, MenuAction::autostart);
  login.checked = context.login_enabled;
  items.push_back(std::move(login));
  items.push_back(submenu("Квинт", kwint_choices(settings.kwint)));
  items.push_back(action_item(settings.show_disc ? "Скрыть плавающий таймер" : "Показать плавающий таймер",
                              MenuAction::disc));
  items.push_back(separator());

  items.push_back(inert_line("Nuvelara Kwint 1.9.2"));
  // Any other offer kind adds no update item.
  if (context.update.kind == UpdateOfferKind::check) {
    items.push_back(action_item("Проверить обновления…", MenuAction::updates));
  } else if (context.update.kind == UpdateOfferKind::install) {
    items.push_back(action_item(update_title(context.update.version), MenuAction::updates));
  }
  items.push_back(action_item("Выйти", MenuAction::quit, true, "q"));
  return model;
}

// Uses followed_now, the time the App last followed, and gives nothing when no App exists.
std::optional<MenuModel> build_menu_model(const MenuContext& context) {
  auto app = APP.borrow();
  if (!app->has_value()) return std::nullopt;
  return build_menu_model(**app, context, (*app)->followed_now);
}

bool apply_menu_setting(App& app, std::uint8_t code, std::uint8_t value, ClockReading clock) {
  // The clock is followed first, even when the code is then rejected. The time it returns is the
  // one save_state uses.
  const double now = follow_clock(app, clock);
  Settings& settings = app.data.settings;
  switch (static_cast<MenuAction>(code)) {
    case MenuAction::hotkey:
      // The value becomes an enumeration that is written to the data file: only listed values.
      if (value > static_cast<std::uint8_t>(Hotkey::ctrl_opt_space)) return false;
      settings.hotkey = static_cast<Hotkey>(value);
      break;
    case MenuAction::sound:
      // Toggles ignore the value.
      settings.sound = !settings.sound;
      break;
    case MenuAction::kwint:
      if (value > static_cast<std::uint8_t>(Kwint::frosted)) return false;
      settings.kwint = static_cast<Kwint>(value);
      break;
    case MenuAction::disc:
      settings.show_disc = !settings.show_disc;
      break;
    // Codes that are not settings return false and save nothing.
    default:
      return false;
  }
  save_state(app, now);
  return true;
}

// Nothing happens without an App. The accepted-or-rejected result is dropped.
void apply_menu_setting(std::uint8_t code, std::uint8_t value, ClockReading clock) {
  auto app = APP.borrow_mut();
  if (!app->has_value()) return;
  apply_menu_setting(**app, code, value, clock);
}

// Picks the Russian plural of the unit: 1 and 21 give "нувелар", 3 gives "нувелара", and 5, 12 and
// 111 give "нувеларов". A last two digits of 11 to 14 override the last digit.
std::string_view unit_word(std::uint64_t n) {
  const auto last_two = n % 100;
  const auto last = n % 10;
  if (last_two >= 11 && last_two <= 14) return "нувеларов";
  if (last == 1) return "нувелар";
  if (last >= 2 && last <= 4) return "нувелара";
  return "нувеларов";
}

// For example, 45 gives "45 мин", 120 gives "2 ч", and 125 gives "2 ч 05 мин".
std::string duration_text(std::uint32_t minutes) {
  if (minutes < 60) return std::to_string(minutes) + " мин";
  const std::uint32_t hours = minutes / 60;
  const std::uint32_t rest = minutes % 60;
  if (rest == 0) return std::to_string(hours) + " ч";
  return std::to_string(hours) + " ч " + (rest < 10 ? "0" : "") + std::to_string(rest) + " мин";
}

std::string_view hotkey_label(Hotkey hotkey) {
  switch (hotkey) {
    case Hotkey::off: return "выключено";
    case Hotkey::ctrl_opt_p: return "⌃⌥P";
    case Hotkey::opt_cmd_p: return "⌥⌘P";
    case Hotkey::ctrl_opt_cmd_p: return "⌃⌥⌘P";
    case Hotkey::ctrl_opt_space: return "⌃⌥Пробел";
  }
  // A value outside the enumeration is labelled as off.
  return "выключено";
}

std::string_view kwint_title(Kwint kwint) {
  switch (kwint) {
    case Kwint::clear: return "Прозрачное";
    case Kwint::soft: return "Слегка матовое";
    case Kwint::frosted: return "Матовое";
  }
  // A value outside the enumeration gets the soft title.
  return "Слегка матовое";
}

std::string_view weekday_abbrev(Date date) {
  static constexpr std::array<std::string_view, 7> names = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  const unsigned iso = std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding();  // Monday 1
  // The ISO weekday runs from 1 to 7, so subtracting 1 indexes the Monday-first table.
  return names[iso - 1];
}

}  // namespace nk
