// The update framework bridge: loading, its failures, the delegate's four calls and the menu.
#include "updater.hpp"

#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

class UpdaterShell : public Shell {
 protected:
  std::string frameworks() const { return home_ + "/Kwint.app/Contents/Frameworks"; }
  std::string framework() const { return frameworks() + "/Sparkle.framework"; }

  // The framework in the bundle: the folder, and what loading it does.
  void install_framework(bool loads = true, bool has_controller = true) {
    std::filesystem::create_directories(framework());
    macsim::desk().private_frameworks_path = frameworks();
    macsim::desk().bundles.push_back({framework(), loads, has_controller});
  }

  // The update entry of the menu, by its tag; "" when there is none.
  static std::string update_entry() {
    std::string title;
    for (const auto& line : macsim::open_status_menu())
      if (line.tag == 10) {
        EXPECT_TRUE(title.empty()) << "two update entries";
        title = line.title;
      }
    return title;
  }

  std::string launch_capturing_stderr() {
    testing::internal::CaptureStderr();
    launch();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(UpdaterShell, WithoutAFrameworkThereIsNoUpdateEntryAndNoMessage) {
  struct Case {
    const char* name;
    bool frameworks_path;
    bool folder;
  };
  const Case cases[] = {
      {"no private frameworks path", false, false},
      {"no framework folder at the path", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.frameworks_path) macsim::desk().private_frameworks_path = frameworks();
    EXPECT_EQ(launch_capturing_stderr(), "");
    EXPECT_FALSE(UPDATER_SLOT.borrow()->has_value());
    EXPECT_EQ(update_entry(), "");
    // The menu's check does nothing without an updater.
    run_menu_command(10);
  }
}

TEST_F(UpdaterShell, DemoModeLeavesTheFrameworkAlone) {
  install_framework();
  setenv("NUVELARA_KWINT_DEMO", "", 1);
  EXPECT_EQ(launch_capturing_stderr(), "");
  EXPECT_FALSE(UPDATER_SLOT.borrow()->has_value());
  EXPECT_TRUE(macsim::updater_controllers().empty());
  EXPECT_EQ(update_entry(), "");
  for (const auto& call : macsim::desk().calls) EXPECT_NE(call, "bundle loaded");
}

TEST_F(UpdaterShell, ABundleThatDoesNotLoadIsReported) {
  install_framework(false);
  EXPECT_EQ(launch_capturing_stderr(), "nuvelara-kwint: updater: cannot load " + framework() + "\n");
  EXPECT_FALSE(UPDATER_SLOT.borrow()->has_value());
  EXPECT_EQ(update_entry(), "");
}

TEST_F(UpdaterShell, ABundleWithoutTheControllerClassIsReported) {
  // Classes stay known for the life of a process; this test needs one that has not loaded them.
  if (objc_lookUpClass(updater_controller_class)) GTEST_SKIP() << "the framework's classes are already loaded";
  install_framework(true, false);
  EXPECT_EQ(launch_capturing_stderr(), "nuvelara-kwint: updater: SPUStandardUpdaterController missing\n");
  EXPECT_FALSE(UPDATER_SLOT.borrow()->has_value());
  EXPECT_EQ(update_entry(), "");
}

TEST_F(UpdaterShell, ALoadedFrameworkGetsAStartedControllerWithTheProgramsDelegate) {
  install_framework();
  EXPECT_EQ(launch_capturing_stderr(), "");
  auto controllers = macsim::updater_controllers();
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_TRUE(controllers[0].started);
  EXPECT_FALSE(controllers[0].has_updater_delegate);
  ASSERT_NE(controllers[0].user_driver_delegate, nullptr);
  EXPECT_STREQ(object_getClassName(controllers[0].user_driver_delegate), "NKUpdaterDriverDelegate");
  {
    auto slot = UPDATER_SLOT.borrow();
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ((*slot)->driver_delegate.get(), controllers[0].user_driver_delegate);
  }
  // The delegate outlives start-up's pools: the slot holds it, the framework does not.
  EXPECT_TRUE(macsim::updater_asks_gentle_reminders());

  EXPECT_EQ(update_entry(), "Проверить обновления…");
  ASSERT_TRUE(macsim::pick({"Проверить обновления…"}));
  EXPECT_EQ(macsim::updater_controllers()[0].checks, 1);
}

TEST_F(UpdaterShell, AFilledSlotLetsGoOfThePairItHeldAndLoadingKeepsNothingElse) {
  install_framework();
  launch();
  const long before = macsim::live_objects();
  load_updater();
  // A new controller and delegate in place of the old ones; the bundle and the path are let go.
  EXPECT_EQ(macsim::live_objects(), before);
  ASSERT_EQ(macsim::updater_controllers().size(), 1u);
  EXPECT_EQ(UPDATER_SLOT.borrow()->value().driver_delegate.get(), macsim::updater_controllers()[0].user_driver_delegate);
}

TEST_F(UpdaterShell, TheMenuOffersWhatScheduledChecksFoundUntilTheUserAttendsOrTheRunEnds) {
  install_framework();
  launch();
  struct Step {
    const char* name;
    void (*framework_call)();
    const char* entry;
  };
  const Step steps[] = {
      {"a scheduled check finds 2.0", [] { macsim::updater_will_show_update("2.0", false); },
       "Установить обновление 2.0…"},
      {"a later one finds 2.1", [] { macsim::updater_will_show_update("2.1", false); }, "Установить обновление 2.1…"},
      {"the user checks and is shown 2.1", [] { macsim::updater_will_show_update("2.1", true); },
       "Установить обновление 2.1…"},
      {"the user attends to it", [] { macsim::updater_user_attention(); }, "Проверить обновления…"},
      {"a user-started check never offers", [] { macsim::updater_will_show_update("3.0", true); },
       "Проверить обновления…"},
      {"an update without a display version", [] { macsim::updater_will_show_update(std::nullopt, false); },
       "Установить обновление…"},
      {"the run ends", [] { macsim::updater_session_ends(); }, "Проверить обновления…"},
  };
  for (const Step& s : steps) {
    s.framework_call();
    EXPECT_EQ(update_entry(), s.entry) << s.name;
  }
  // With a version pending, the entry still starts the framework's own check.
  macsim::updater_will_show_update("4.0", false);
  ASSERT_TRUE(macsim::pick({"Установить обновление 4.0…"}));
  EXPECT_EQ(macsim::updater_controllers()[0].checks, 1);
  EXPECT_EQ(*PENDING_UPDATE.borrow(), "4.0");
}

}  // namespace
}  // namespace nk::test
