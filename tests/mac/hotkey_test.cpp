// The global shortcut: registration at start-up and from the menu, failures, and presses.
#include "hotkey.hpp"

#include "menu.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

// Writes the data file before launching, so start-up registration reads the chosen setting from
// disk.
class HotkeyShell : public Shell {
 protected:
  void start_with(Hotkey hotkey) {
    Data data;
    data.settings.hotkey = hotkey;
    write_data_file(data);
    launch();
  }
};

// A label that fails to parse records a failure and yields a default combo, so the comparison that
// follows fails instead of crashing.
macsim::KeyCombo combo(const char* label) {
  auto c = macsim::key_combo(label);
  EXPECT_TRUE(c.has_value()) << label;
  return c.value_or(macsim::KeyCombo{});
}

// rfind(prefix, 0) == 0 is a starts-with test; the pointer returned points into the given vector
// and is valid only while that vector lives.
const macsim::MenuLine* find_line(const std::vector<macsim::MenuLine>& lines, std::string_view prefix) {
  for (const auto& l : lines)
    if (l.title.rfind(prefix, 0) == 0) return &l;
  return nullptr;
}

// Opens the menu anew on each call; returns an empty string when no shortcut line is there.
std::string shortcut_title() {
  auto lines = macsim::open_status_menu();
  const auto* line = find_line(lines, "Сочетание клавиш: ");
  return line ? line->title : "";
}

// The handler is installed at start-up even when the setting is off, so a later choice only has to
// register the combination.
TEST_F(HotkeyShell, StartUpWithOffInstallsTheHandlerAndRegistersNothing) {
  start_with(Hotkey::off);
  EXPECT_EQ(macsim::hotkey_handlers(), 1);
  EXPECT_TRUE(macsim::registered_hotkeys().empty());
  EXPECT_TRUE(*HOTKEY_HANDLER_INSTALLED.borrow());
  EXPECT_FALSE(HOTKEY_ERROR.borrow()->has_value());
  EXPECT_EQ(shortcut_title(), "Сочетание клавиш: выключено");
}

TEST_F(HotkeyShell, EachSettingRegistersItsCombinationAndOnlyThatOne) {
  struct Case {
    Hotkey hotkey;
    const char* label;  // as a person reads it on the keyboard
  };
  // Order matters: each call must release the previous combination, so after every step exactly
  // one is registered.
  const Case cases[] = {
      {Hotkey::ctrl_opt_p, "⌃⌥P"},
      {Hotkey::opt_cmd_p, "⌥⌘P"},
      {Hotkey::ctrl_opt_cmd_p, "⌃⌥⌘P"},
      {Hotkey::ctrl_opt_space, "⌃⌥Space"},
      {Hotkey::ctrl_opt_space, "⌃⌥Space"},  // the same again: released, then registered anew
      {Hotkey::ctrl_opt_p, "⌃⌥P"},
  };
  start_with(Hotkey::ctrl_opt_p);
  ASSERT_EQ(macsim::registered_hotkeys(), std::vector<macsim::KeyCombo>{combo("⌃⌥P")});
  for (const Case& c : cases) {
    register_hotkey(c.hotkey);
    EXPECT_EQ(macsim::registered_hotkeys(), std::vector<macsim::KeyCombo>{combo(c.label)}) << c.label;
    EXPECT_FALSE(HOTKEY_ERROR.borrow()->has_value());
  }
  register_hotkey(Hotkey::off);
  EXPECT_TRUE(macsim::registered_hotkeys().empty());
  // One handler for the whole run.
  EXPECT_EQ(macsim::hotkey_handlers(), 1);
}

// The combination is marked as taken on the desk before launch; the failed registration still
// saves the choice and marks it in the menu.
TEST_F(HotkeyShell, AShortcutHeldByAnotherProgramIsMarkedUntilOffIsChosen) {
  macsim::desk().hotkeys_taken.push_back(combo("⌥⌘P"));
  launch();
  testing::internal::CaptureStderr();
  // Stderr is captured before the pick so the failure line it prints can be compared.
  ASSERT_TRUE(macsim::pick({"Сочетание клавиш: ⌃⌥P", "⌥⌘P"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: shortcut ⌥⌘P not registered (-9878)\n");
  // The previous shortcut was let go first: none is active now.
  EXPECT_TRUE(macsim::registered_hotkeys().empty());
  EXPECT_EQ(*HOTKEY_ERROR.borrow(), -9878);
  EXPECT_EQ(read_data_file().settings.hotkey, Hotkey::opt_cmd_p);

  auto lines = macsim::open_status_menu();
  const auto* title = find_line(lines, "Сочетание клавиш: ");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->title, "Сочетание клавиш: ⌥⌘P (занято другой программой)");
  const auto* start = find_line(lines, "Начать фокус");
  ASSERT_NE(start, nullptr);
  // With no shortcut active, the start entry shows no key.
  EXPECT_EQ(start->key, "");

  testing::internal::CaptureStderr();
  // Choosing off clears the stored error and prints nothing.
  ASSERT_TRUE(macsim::pick({"Сочетание клавиш: ⌥⌘P (занято другой программой)", "выключено"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(HOTKEY_ERROR.borrow()->has_value());
  EXPECT_EQ(shortcut_title(), "Сочетание клавиш: выключено");
  EXPECT_EQ(read_data_file().settings.hotkey, Hotkey::off);
}

TEST_F(HotkeyShell, AnyOtherRefusalReadsAsNotEnabledAndASuccessClearsIt) {
  // The status is set after launch so that start-up registration of the default ⌃⌥P succeeds.
  launch();
  macsim::desk().hotkey_register_status = -50;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(macsim::pick({"Сочетание клавиш: ⌃⌥P", "⌃⌥Пробел"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: shortcut ⌃⌥Пробел not registered (-50)\n");
  EXPECT_EQ(shortcut_title(), "Сочетание клавиш: ⌃⌥Пробел (не удалось включить)");

  macsim::desk().hotkey_register_status = 0;
  // Picking the same combination again retries it; with the status back at 0 the mark goes away.
  ASSERT_TRUE(macsim::pick({"Сочетание клавиш: ⌃⌥Пробел (не удалось включить)", "⌃⌥Пробел"}));
  EXPECT_EQ(shortcut_title(), "Сочетание клавиш: ⌃⌥Пробел");
  // "⌃⌥Space" and "⌃⌥Пробел" parse to the same combo (see the CarbonSim test).
  EXPECT_EQ(macsim::registered_hotkeys(), std::vector<macsim::KeyCombo>{combo("⌃⌥Space")});
}

// The failed handler install is reported with the setting's own label, even for off, and leaves
// the installed flag false.
TEST_F(HotkeyShell, AHandlerThatCannotBeInstalledIsReportedAndTriedAgainNextTime) {
  macsim::desk().handler_install_status = -108;
  testing::internal::CaptureStderr();
  start_with(Hotkey::off);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: shortcut выключено not registered (-108)\n");
  EXPECT_EQ(macsim::hotkey_handlers(), 0);
  EXPECT_FALSE(*HOTKEY_HANDLER_INSTALLED.borrow());
  EXPECT_EQ(*HOTKEY_ERROR.borrow(), -108);

  macsim::desk().handler_install_status = 0;
  // The next registration tries the install again before registering.
  register_hotkey(Hotkey::ctrl_opt_p);
  EXPECT_EQ(macsim::hotkey_handlers(), 1);
  EXPECT_EQ(macsim::registered_hotkeys(), std::vector<macsim::KeyCombo>{combo("⌃⌥P")});
  EXPECT_FALSE(HOTKEY_ERROR.borrow()->has_value());
}

TEST_F(HotkeyShell, PressingStartsThenPausesTheTimerWithItsChimes) {
  launch();
  ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
  // The count is the number of presses that reached a handler; the first press starts the timer
  // and plays the start chime.
  EXPECT_EQ(macsim::deliver_hotkey_presses(), 1);
  with_app([](App& app) { EXPECT_EQ(app.engine.run_state.run, Run::running); });
  EXPECT_EQ(macsim::status_title(), " 25:00");
  EXPECT_EQ(chimes(1), std::vector<Sound>{Sound::start});
  // The toggle saved.
  EXPECT_EQ(read_data_file().timer->state.run, Run::running);

  ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
  EXPECT_EQ(macsim::deliver_hotkey_presses(), 1);
  with_app([](App& app) { EXPECT_EQ(app.engine.run_state.run, Run::paused); });
  EXPECT_EQ(macsim::status_image(), "pause.circle");
  EXPECT_EQ(chimes(2), (std::vector<Sound>{Sound::start, Sound::pause}));

  // Another combination, or the one released, reaches nothing.
  ASSERT_TRUE(macsim::press_hotkey("⌥⌘P"));
  EXPECT_EQ(macsim::deliver_hotkey_presses(), 0);
  register_hotkey(Hotkey::off);
  ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
  EXPECT_EQ(macsim::deliver_hotkey_presses(), 0);
  with_app([](App& app) { EXPECT_EQ(app.engine.run_state.run, Run::paused); });
}

// No launch, so no app state exists: the press is delivered but changes no title and plays no
// chime.
TEST_F(HotkeyShell, PressingWithoutAStateDoesNothing) {
  register_hotkey(Hotkey::ctrl_opt_p);
  ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
  EXPECT_EQ(macsim::deliver_hotkey_presses(), 1);
  EXPECT_FALSE(APP.borrow()->has_value());
  EXPECT_EQ(macsim::desk().title_sets, 0);
  EXPECT_TRUE(chimes().empty());
}

TEST_F(HotkeyShell, ChoosingAShortcutWithoutAStateStillRegistersIt) {
  register_hotkey(Hotkey::ctrl_opt_p);
  // Menu command 20001 picks ⌥⌘P and registers it even though there is no app state.
  run_menu_command(20001);
  EXPECT_EQ(macsim::registered_hotkeys(), std::vector<macsim::KeyCombo>{combo("⌥⌘P")});
}

// macsim's Carbon is no kinder than the real one.
TEST(CarbonSim, LabelsNameTheVirtualKeyCodesAndModifierBits) {
  struct Case {
    const char* label;
    std::uint32_t key_code;
    std::uint32_t modifiers;
  };
  // Modifier bits add up: ⌃⌥⌘P's 0x1900 is ⌃⌥'s 0x1800 combined with ⌥⌘'s 0x900; a bare "p" has
  // none.
  const Case cases[] = {
      {"⌃⌥P", 35, 0x1800}, {"⌥⌘P", 35, 0x900}, {"⌃⌥⌘P", 35, 0x1900}, {"⌃⌥Space", 49, 0x1800},
      {"⌃⌥Пробел", 49, 0x1800}, {"⇧⌘A", 0, 0x300}, {"p", 35, 0},
  };
  for (const Case& c : cases) {
    auto parsed = macsim::key_combo(c.label);
    ASSERT_TRUE(parsed.has_value()) << c.label;
    EXPECT_EQ(parsed->key_code, c.key_code) << c.label;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.label;
  }
  // An empty label, modifiers without a key, two keys, or a spelled-out name all fail to parse.
  for (const char* bad : {"", "⌃⌥", "⌃⌥PP", "Ctrl-P"}) EXPECT_FALSE(macsim::key_combo(bad).has_value()) << bad;
}

TEST(CarbonSimDeathTest, ReleasingAHotKeyTwiceStops) {
  // This test has no fixture, so the desk is reset by hand.
  macsim::reset_desk();
  EventHotKeyRef ref = nullptr;
  ASSERT_EQ(RegisterEventHotKey(35, 0x1800, EventHotKeyID{1, 1}, GetApplicationEventTarget(), 0, &ref), noErr);
  EventHotKeyRef again = nullptr;
  // A second registration of the same combination is refused and leaves the out reference null.
  EXPECT_EQ(RegisterEventHotKey(35, 0x1800, EventHotKeyID{1, 2}, GetApplicationEventTarget(), 0, &again),
            eventHotKeyExistsErr);
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(UnregisterEventHotKey(ref), noErr);
  // Releasing a reference that is already released aborts with this message.
  EXPECT_DEATH(UnregisterEventHotKey(ref), "macsim: UnregisterEventHotKey: the reference is not registered");
}

}  // namespace
}  // namespace nk::test
