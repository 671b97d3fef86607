// The status item, the menu built from the model, and every menu command by its tag.
#include "shell_fixture.hpp"
#include "menu.hpp"
#include "probe.hpp"
#include "report.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using StatusItem = Shell;

// Each case sets the engine directly and refreshes once; the title always starts with a space, and
// only an idle focus with the disc shown has an empty title. Seconds round up: 90.2 s shows "
// 1:31" and 299.5 s shows " 5:00", while a deadline 0.05 s past shows " 0:00" rather than a
// negative time. A focus of 0 minutes still shows " 1:00".
TEST_F(StatusItem, ShowsTheSymbolAndTimeOfEachState) {
  struct Case {
    const char* name;
    Phase phase;
    nk::Run run;
    double remaining_or_end;  // paused: seconds left; running: seconds from now to the end
    bool show_disc;
    std::uint32_t focus_min;
    const char* symbol;
    const char* title;
  };
  const Case cases[] = {
      {"idle focus, disc shown", Phase::focus, Run::idle, 0, true, 25, "timer", ""},
      {"idle focus, disc hidden", Phase::focus, Run::idle, 0, false, 25, "timer", " 25:00"},
      {"paused with 90.2 s", Phase::focus, Run::paused, 90.2, true, 25, "pause.circle", " 1:31"},
      {"paused break", Phase::short_break, Run::paused, 10, true, 25, "pause.circle", " 0:10"},
      {"running, deadline just passed", Phase::focus, Run::running, -0.05, true, 25, "timer", " 0:00"},
      {"idle long break, disc shown", Phase::long_break, Run::idle, 0, true, 25, "cup.and.saucer", " 15:00"},
      {"idle long break, disc hidden", Phase::long_break, Run::idle, 0, false, 25, "cup.and.saucer", " 15:00"},
      {"running short break", Phase::short_break, Run::running, 299.5, true, 25, "cup.and.saucer", " 5:00"},
      {"focus of 0 minutes, disc hidden", Phase::focus, Run::idle, 0, false, 0, "timer", " 1:00"},
  };
  launch();
  for (const Case& c : cases) {
    with_app([&](App& app) {
      app.engine.phase = c.phase;
      app.engine.durations.focus_min = c.focus_min;
      app.data.settings.show_disc = c.show_disc;
      // The running deadline is placed from followed_now rather than a fresh clock reading, so the
      // remaining time is exact at the instant the views use. Idle cases get zeros for both the
      // deadline and the remaining seconds.
      app.engine.run_state = TimerState{c.run, c.run == Run::running ? app.followed_now + c.remaining_or_end : 0,
                                        c.run == Run::paused ? c.remaining_or_end : 0};
    });
    refresh_status_item();
    EXPECT_EQ(macsim::status_image(), c.symbol) << c.name;
    EXPECT_EQ(macsim::status_title(), c.title) << c.name;
    // The symbol is a template image in every state, so the system tints it for the menu bar.
    EXPECT_TRUE(macsim::status_image_template()) << c.name;
  }
}

// Until the tick follows a change of the wall clock, the held instants stand where they were: the
// status item, the disc, the menu and the statistics report show the state at the `now` last
// followed, not at a fresh reading that would count the change (here two days forward) as time
// that passed.
TEST_F(StatusItem, ViewsShowTheStateAtTheNowLastFollowed) {
  // The followed instant is put two days back with 600 s left: a view reading the clock afresh
  // would find the deadline long passed and show 0:00.
  launch();
  Date followed_day;
  with_app([&](App& app) {
    app.followed_now = unix_now() - 2 * 86400.0;
    followed_day = date_of(local_date_time(app.followed_now));
    app.engine.run_state = TimerState{Run::running, app.followed_now + 600, 0};
    // A record on the followed day, 25 minutes long, is what the menu's first line and the
    // report's "today" must count.
    app.data.history.push_back(Record{followed_day, "09:00", "09:25", 25, {}, 0});
  });
  refresh_status_item();
  EXPECT_EQ(macsim::status_title(), " 10:00");

  // The disc view draws on a run-loop turn. Texts are joined between bars so that "|10:00|"
  // matches only a whole drawn text, not part of a longer one.
  macsim::run_loop_turn();
  std::string texts = "|";
  for (const macsim::DrawOp& op : macsim::view_info(macsim::find_view("NKDiscView")).drawing)
    if (op.kind == macsim::DrawOp::Kind::text) texts += op.text + "|";
  EXPECT_NE(texts.find("|10:00|"), std::string::npos) << texts;

  MenuContext context;
  context.login_title = "Запуск при входе в систему";
  const std::optional<MenuModel> model = build_menu_model(context);
  ASSERT_TRUE(model);
  // One record of 25 minutes on the followed day gives the count of 1 and 25 min.
  EXPECT_EQ(model->items[0].title, "Сегодня · 1 нувелар · 25 мин");

  MacProbe probe;
  EXPECT_TRUE(build_stats_report_json(probe).starts_with("{\"today\":\"" + date_text(followed_day) + "\""));
}

// A paused engine asks for pause.circle; with that symbol missing the item keeps the image set at
// launch, "timer", yet the title still follows: 61 s shows " 1:01".
TEST_F(StatusItem, KeepsItsImageWhenTheSystemHasNoSuchSymbol) {
  launch();
  macsim::desk().missing_symbols.insert("pause.circle");
  with_app([](App& app) { app.engine.run_state = TimerState{Run::paused, 0, 61}; });
  refresh_status_item();
  EXPECT_EQ(macsim::status_image(), "timer");
  EXPECT_EQ(macsim::status_title(), " 1:01");
}

// title_sets counts every title the item receives, so an unchanged count proves the refresh on
// another thread set nothing.
TEST_F(StatusItem, RefreshOffTheMainThreadTouchesNothing) {
  launch();
  int sets = macsim::desk().title_sets;
  std::thread other([] { refresh_status_item(); });
  other.join();
  EXPECT_EQ(macsim::desk().title_sets, sets);
}

// Every entry of the menu matches the model it was built from.
void expect_menu_matches(const std::vector<MenuItem>& model, const std::vector<macsim::MenuLine>& menu, Hotkey hotkey) {
  ASSERT_EQ(model.size(), menu.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    const MenuItem& m = model[i];
    const macsim::MenuLine& l = menu[i];
    SCOPED_TRACE(m.title);
    EXPECT_EQ(l.separator, m.kind == MenuItemKind::separator);
    if (m.kind == MenuItemKind::separator) continue;
    EXPECT_EQ(l.title, m.title);
    if (m.kind == MenuItemKind::submenu) {
      EXPECT_TRUE(l.enabled);
      EXPECT_FALSE(l.has_action);
      expect_menu_matches(m.items, l.submenu, hotkey);
      continue;
    }
    bool acts = m.action != MenuAction::none;
    EXPECT_EQ(l.enabled, m.enabled);
    EXPECT_EQ(l.state, m.checked ? 1 : 0);
    EXPECT_EQ(l.has_action, acts);
    EXPECT_EQ(l.has_target, acts);
    EXPECT_EQ(l.tag, acts ? menu_tag(m.action, m.arg) : 0);
    // The key is compared with the model only when the entry does not show the hot key or the hot
    // key is off; the start entry's key under each shortcut is checked by
    // StartEntryShowsTheShortcutOfEachSetting.
    if (!m.show_hotkey || hotkey == Hotkey::off) {
      EXPECT_EQ(l.key, m.key);
    }
  }
}

TEST_F(StatusItem, MenuIsBuiltFromTheModelWithTagsChecksAndKeys) {
  launch();
  auto lines = macsim::open_status_menu();
  // Named fields: GCC 12 at -O3 takes the braced temporary's string for uninitialised.
  MenuContext context;
  context.login_title = "Запуск при входе в систему";
  auto model = build_menu_model(context);
  ASSERT_TRUE(model.has_value());
  expect_menu_matches(model->items, lines, model->hotkey);

  // Returns a copy; a missing title records a failure and yields an empty line, so the checks
  // after it fail instead of reading past the list.
  auto find = [&](const std::string& title) {
    for (auto& l : lines)
      if (l.title == title) return l;
    ADD_FAILURE() << "no entry " << title;
    return macsim::MenuLine{};
  };
  EXPECT_EQ(find("Начать фокус").tag, 1);
  EXPECT_EQ(find("Начать фокус").key, "p");
  EXPECT_EQ(find("Начать фокус").modifiers, 0xC0000u);
  EXPECT_EQ(find("Статистика…").key, "s");
  EXPECT_EQ(find("Статистика…").modifiers, 1u << 20);
  // Tags are the numbers the menu command dispatches on: 1 toggles, 6 is the login item and 8
  // quits.
  EXPECT_EQ(find("Выйти").tag, 8);
  EXPECT_EQ(find("Запуск при входе в систему").tag, 6);
  // The version line is shown but acts on nothing, so its tag stays 0.
  EXPECT_FALSE(find("Nuvelara Kwint 1.9.2").has_action);
  EXPECT_EQ(find("Nuvelara Kwint 1.9.2").tag, 0);
  auto shortcuts = find("Сочетание клавиш: ⌃⌥P").submenu;
  ASSERT_EQ(shortcuts.size(), 5u);
  // Shortcut choices are tagged 20000 plus their place in the submenu, materials 21000 plus
  // theirs.
  const long shortcut_tags[] = {20000, 20001, 20002, 20003, 20004};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(shortcuts[i].tag, shortcut_tags[i]) << shortcuts[i].title;
  auto kwint = find("Квинт").submenu;
  ASSERT_EQ(kwint.size(), 3u);
  EXPECT_EQ(kwint[2].title, "Матовое");
  EXPECT_EQ(kwint[2].tag, 21002);
  // With default settings the second material, tagged 21001, is the checked one.
  EXPECT_EQ(kwint[1].state, 1);

  // Opening again empties the menu first: the same entries, not twice as many.
  EXPECT_EQ(macsim::open_status_menu().size(), lines.size());
}

// The tag of every entry that acts, by the numbers menuCommand: dispatches on; an entry that acts
// and is not listed here fails too.
TEST_F(StatusItem, EveryEntryCarriesItsOwnTag) {
  struct Case {
    std::vector<std::string> path;
    long tag;
  };
  const Case cases[] = {
      {{"Начать фокус"}, 1},                     // toggle
      {{"Сбросить"}, 2},                         // reset
      {{"Пропустить перерыв"}, 3},               // skip
      {{"Статистика…"}, 4},                      // stats
      {{"Настройки…"}, 9},                       // settings
      {{"Сочетание клавиш: ⌃⌥P", "⌃⌥P"}, 20000},  // hot key 1
      {{"Сочетание клавиш: ⌃⌥P", "⌥⌘P"}, 20001},  // hot key 2
      {{"Сочетание клавиш: ⌃⌥P", "⌃⌥⌘P"}, 20002},  // hot key 3
      {{"Сочетание клавиш: ⌃⌥P", "⌃⌥Пробел"}, 20003},  // hot key 4
      {{"Сочетание клавиш: ⌃⌥P", "выключено"}, 20004},  // hot key 0
      {{"Звук"}, 5},                                    // sound
      {{"Запуск при входе в систему"}, 6},              // autostart
      {{"Квинт", "Прозрачное"}, 21000},                 // material 0
      {{"Квинт", "Слегка матовое"}, 21001},             // material 1
      {{"Квинт", "Матовое"}, 21002},                    // material 2
      {{"Скрыть плавающий таймер"}, 7},                 // disc
      {{"Проверить обновления…"}, 10},                  // updates
      {{"Выйти"}, 8},                                   // quit
  };
  // With the update framework loaded, so that the update entry is there too.
  const std::string frameworks = home_ + "/Kwint.app/Contents/Frameworks";
  // The update entry, tag 10, appears only when the update framework bundle loads; without this
  // setup the count would miss it.
  std::filesystem::create_directories(frameworks + "/Sparkle.framework");
  macsim::desk().private_frameworks_path = frameworks;
  macsim::desk().bundles.push_back({frameworks + "/Sparkle.framework", true, true});
  launch();
  const std::vector<macsim::MenuLine> menu = macsim::open_status_menu();

  std::size_t acting = 0;
  // std::function lets the lambda call itself for submenus; every entry with an action is counted
  // at any depth.
  std::function<void(const std::vector<macsim::MenuLine>&)> count = [&](const auto& lines) {
    for (const auto& line : lines) {
      if (line.has_action) ++acting;
      count(line.submenu);
    }
  };
  count(menu);
  // Equal counts make an acting entry missing from the cases fail, since each case finds one
  // distinct entry.
  EXPECT_EQ(acting, std::size(cases));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back());
    const std::vector<macsim::MenuLine>* lines = &menu;
    const macsim::MenuLine* found = nullptr;
    // Each title is looked up in the current level, the last match wins, and the search then
    // descends into that entry's submenu.
    for (const std::string& title : c.path) {
      found = nullptr;
      for (const auto& line : *lines)
        if (line.title == title) found = &line;
      ASSERT_NE(found, nullptr) << "no entry " << title;
      lines = &found->submenu;
    }
    EXPECT_TRUE(found->has_action);
    EXPECT_EQ(found->tag, c.tag);
  }
}

// With the hot key off the start entry carries no key, and its modifiers are 1 << 20, the same
// mask as the statistics entry's key.
TEST_F(StatusItem, StartEntryShowsTheShortcutOfEachSetting) {
  struct Case {
    Hotkey hotkey;
    const char* key;
    unsigned long modifiers;
  };
  const Case cases[] = {
      {Hotkey::ctrl_opt_p, "p", 0xC0000},
      {Hotkey::opt_cmd_p, "p", 0x180000},
      {Hotkey::ctrl_opt_cmd_p, "p", 0x1C0000},
      {Hotkey::ctrl_opt_space, " ", 0xC0000},
      {Hotkey::off, "", 1u << 20},
  };
  launch();
  for (const Case& c : cases) {
    with_app([&](App& app) { app.data.settings.hotkey = c.hotkey; });
    auto lines = macsim::open_status_menu();
    // The start entry is the third line of the menu under every setting.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2].title, "Начать фокус");
    EXPECT_EQ(lines[2].key, c.key) << hotkey_label(c.hotkey);
    EXPECT_EQ(lines[2].modifiers, c.modifiers) << hotkey_label(c.hotkey);
  }
}

TEST_F(StatusItem, MenuOpensEmptyWithoutState) {
  launch();
  // Removing the installed state after launch leaves the delegate and status item in place, so
  // only the missing state empties the menu.
  APP.borrow_mut()->reset();
  EXPECT_TRUE(macsim::open_status_menu().empty());
}

TEST_F(StatusItem, StartPauseAndResumeChimeAfterTheRefresh) {
  launch();
  ASSERT_TRUE(macsim::pick({"Начать фокус"}));
  // pick returns after the refresh, so the title already reads the full 25 minutes of a fresh
  // focus.
  EXPECT_EQ(macsim::status_title(), " 25:00");
  ASSERT_TRUE(macsim::pick({"Пауза"}));
  EXPECT_EQ(macsim::status_image(), "pause.circle");
  ASSERT_TRUE(macsim::pick({"Продолжить"}));
  EXPECT_EQ(macsim::status_image(), "timer");
  EXPECT_EQ(chimes(3), (std::vector<Sound>{Sound::start, Sound::pause, Sound::start}));
  // The last resume saved the file, so the stored timer is running.
  EXPECT_EQ(read_data_file().timer->state.run, Run::running);
}

TEST_F(StatusItem, ResetGoesBackToAnIdleFocusPhase) {
  launch();
  with_app([](App& app) {
    app.engine.phase = Phase::short_break;
    app.engine.run_state = TimerState{Run::running, unix_now() + 100, 0};
  });
  ASSERT_TRUE(macsim::pick({"Сбросить"}));
  with_app([](App& app) {
    EXPECT_EQ(app.engine.phase, Phase::focus);
    EXPECT_EQ(app.engine.run_state.run, Run::idle);
  });
  // Shows the refresh after the reset: the disc is shown by default, so an idle focus has an empty
  // title, and the reset also wrote the file.
  EXPECT_EQ(macsim::status_title(), "");
  EXPECT_TRUE(data_file_exists());
}

// The reset refreshes the status item itself, also when the time it shows stays the same.
TEST_F(StatusItem, ResetShowsTheIdleFocusAtOnce) {
  struct Case {
    const char* name;
    Phase phase;
    double paused_secs;
    bool show_disc;
    const char* title;
  };
  // In the first case the title is " 25:00" both before and after, so only the symbol proves the
  // reset refreshed. The long break paused at 600 s comes back as a focus of 25:00.
  const Case cases[] = {
      {"paused at 25:00, disc hidden: only the symbol changes", Phase::focus, 1500, false, " 25:00"},
      {"paused at 25:00, disc shown", Phase::focus, 1500, true, ""},
      {"paused in a long break", Phase::long_break, 600, false, " 25:00"},
  };
  launch();
  for (const Case& c : cases) {
    with_app([&](App& app) {
      app.data.settings.show_disc = c.show_disc;
      app.engine.phase = c.phase;
      app.engine.run_state = TimerState{Run::paused, 0, c.paused_secs};
    });
    refresh_status_item();
    ASSERT_EQ(macsim::status_image(), "pause.circle") << c.name;
    ASSERT_TRUE(macsim::pick({"Сбросить"})) << c.name;
    EXPECT_EQ(macsim::status_image(), "timer") << c.name;
    EXPECT_EQ(macsim::status_title(), c.title) << c.name;
  }
}

TEST_F(StatusItem, SkipInFocusChangesNothingSendsNoChimeAndStillRefreshes) {
  launch();
  int sets = macsim::desk().title_sets;
  // Tag 3 in a focus phase leaves the engine idle and the file unwritten, yet the title is set
  // once more.
  run_menu_command(3);
  EXPECT_EQ(macsim::desk().title_sets, sets + 1);
  with_app([](App& app) { EXPECT_EQ(app.engine.run_state.run, Run::idle); });
  EXPECT_FALSE(data_file_exists());
  // A later chime arrives alone: the skip queued nothing before it.
  run_menu_command(1);
  EXPECT_EQ(chimes(1), std::vector<Sound>{Sound::start});
}

TEST_F(StatusItem, SkipInABreakStartsFocusWithTheBreakEndChime) {
  launch();
  with_app([](App& app) {
    app.engine.phase = Phase::long_break;
    app.engine.run_state = TimerState{Run::paused, 0, 300};
  });
  ASSERT_TRUE(macsim::pick({"Пропустить перерыв"}));
  with_app([](App& app) {
    EXPECT_EQ(app.engine.phase, Phase::focus);
    EXPECT_EQ(app.engine.run_state.run, Run::running);
  });
  EXPECT_EQ(macsim::status_image(), "timer");
  // Skipping a paused long break starts a running focus at once and chimes the break's end, not a
  // start.
  EXPECT_EQ(chimes(1), std::vector<Sound>{Sound::break_end});
}

TEST_F(StatusItem, StatisticsSavesTheFileBeforeItOpens) {
  launch();
  EXPECT_FALSE(data_file_exists());
  ASSERT_TRUE(macsim::pick({"Статистика…"}));
  EXPECT_TRUE(data_file_exists());
}

TEST_F(StatusItem, SoundAndDiscSwitchesSaveAndRefresh) {
  launch();
  ASSERT_TRUE(macsim::pick({"Звук"}));
  EXPECT_FALSE(read_data_file().settings.sound);
  // With sound off a start queues nothing.
  ASSERT_TRUE(macsim::pick({"Начать фокус"}));
  ASSERT_TRUE(macsim::pick({"Сбросить"}));
  ASSERT_TRUE(macsim::pick({"Звук"}));
  EXPECT_TRUE(read_data_file().settings.sound);

  EXPECT_EQ(macsim::status_title(), "");
  // The disc entry's title flips between hiding and showing; with the disc hidden the idle title
  // shows " 25:00".
  ASSERT_TRUE(macsim::pick({"Скрыть плавающий таймер"}));
  EXPECT_EQ(macsim::status_title(), " 25:00");
  EXPECT_FALSE(read_data_file().settings.show_disc);
  ASSERT_TRUE(macsim::pick({"Показать плавающий таймер"}));
  EXPECT_EQ(macsim::status_title(), "");
  EXPECT_TRUE(chimes().empty());
}

TEST_F(StatusItem, ShortcutAndMaterialChoicesSaveWithoutRefreshing) {
  struct Case {
    std::vector<std::string> path;
    Hotkey hotkey;
    Kwint kwint;
  };
  // The cases run in order: each shortcut path starts from the submenu title that the previous
  // choice produced, and the material cases keep the last hot key.
  const Case cases[] = {
      {{"Сочетание клавиш: ⌃⌥P", "⌃⌥Пробел"}, Hotkey::ctrl_opt_space, Kwint::soft},
      {{"Сочетание клавиш: ⌃⌥Пробел", "выключено"}, Hotkey::off, Kwint::soft},
      {{"Сочетание клавиш: выключено", "⌥⌘P"}, Hotkey::opt_cmd_p, Kwint::soft},
      {{"Квинт", "Матовое"}, Hotkey::opt_cmd_p, Kwint::frosted},
      {{"Квинт", "Прозрачное"}, Hotkey::opt_cmd_p, Kwint::clear},
  };
  launch();
  for (const Case& c : cases) {
    int sets = macsim::desk().title_sets;
    ASSERT_TRUE(macsim::pick(c.path)) << c.path.back();
    Settings saved = read_data_file().settings;
    EXPECT_EQ(saved.hotkey, c.hotkey) << c.path.back();
    EXPECT_EQ(saved.kwint, c.kwint) << c.path.back();
    // Unchanged title_sets: these choices are saved without refreshing the status item.
    EXPECT_EQ(macsim::desk().title_sets, sets) << c.path.back();
  }
}

TEST_F(StatusItem, QuitTerminatesThroughTheDelegate) {
  launch();
  with_app([](App& app) { app.engine.run_state = TimerState{Run::paused, 0, 42}; });
  ASSERT_TRUE(macsim::pick({"Выйти"}));
  EXPECT_EQ(macsim::desk().terminations, 1);
  // Quitting saves the paused timer with its 42 remaining seconds before terminating.
  EXPECT_EQ(read_data_file().timer->state.remaining, 42);
}

TEST_F(StatusItem, UnknownTagsAndCommandsWithoutStateDoNothing) {
  launch();
  // Tags outside every range, from 11 up to 19999 and past the last shortcut and material tags, as
  // well as 0 and -1, neither act nor save.
  for (long tag : {0L, 11L, 19999L, 20005L, 21003L, -1L}) run_menu_command(tag);
  EXPECT_FALSE(data_file_exists());
  APP.borrow_mut()->reset();
  {
    objc::AutoreleasePool pool;  // a menu action runs inside the event loop's pool
    // With the state removed, known commands do nothing either: no file and no chime.
    for (long tag : {1L, 2L, 3L, 4L, 5L, 7L, 20000L, 21000L}) run_menu_command(tag);
  }
  EXPECT_FALSE(data_file_exists());
  EXPECT_TRUE(chimes().empty());
}

}  // namespace
}  // namespace nk::test
