// The activity that keeps App Nap from stretching the tick: held exactly while the timer runs or an
// automatic pause waits for input.
#include <algorithm>

#include "activity.hpp"
#include "nk/appkit_values.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using Activity = Shell;

long held_activities() {
  const auto& all = macsim::desk().activities;
  return std::count_if(all.begin(), all.end(), [](const macsim::Activity& a) { return a.held; });
}

TEST_F(Activity, IsHeldWhileTheTimerRunsOrAnAutomaticPauseWaits) {
  struct Step {
    const char* name;
    std::function<void()> act;
    bool held;
  };
  auto pick = [](const char* entry) { return [entry] { ASSERT_TRUE(macsim::pick({entry})) << entry; }; };
  auto tick_with_idle = [](double idle) {
    return [idle] {
      macsim::desk().idle_seconds = idle;
      macsim::step_timers();
    };
  };
  const Step steps[] = {
      {"launched idle", [] {}, false},
      {"started", pick("Начать фокус"), true},
      {"paused by the user", pick("Пауза"), false},
      {"resumed", pick("Продолжить"), true},
      {"paused by a click on the disc", click_the_disc, false},
      {"resumed by the shortcut",
       [] {
         ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
         ASSERT_EQ(macsim::deliver_hotkey_presses(), 1);
       },
       true},
      {"paused for idleness", tick_with_idle(40), true},
      {"still away", tick_with_idle(45), true},
      {"input is back", tick_with_idle(0.2), true},
      {"reset", pick("Сбросить"), false},
      {"started again", pick("Начать фокус"), true},
      {"the focus interval ends in a tick: the break runs",
       [this] {
         with_app([](App& app) { app.engine.run_state.end = unix_now() - 0.05; });
         macsim::step_timers();
       },
       true},
      {"skipped to focus", pick("Пропустить перерыв"), true},
      {"paused for idleness again", tick_with_idle(40), true},
      {"the automatic pause outlives its day",
       [this, tick_with_idle] {
         with_app([](App& app) { app.auto_pause_date = add_days(date_of(local_date_time(unix_now())), -1); });
         tick_with_idle(50)();
       },
       false},
  };
  launch();
  for (const Step& s : steps) {
    s.act();
    bool counts = false;
    with_app([&](App& app) {
      const nk::Run run = app.engine.run_state.run;
      counts = run == Run::running || (run == Run::paused && app.auto_paused);
    });
    EXPECT_EQ(counts, s.held) << s.name << ": the timer is not in the state the step means";
    EXPECT_EQ(held_activities(), s.held ? 1 : 0) << s.name;
    EXPECT_EQ(static_cast<bool>(*TIMER_ACTIVITY.borrow()), s.held) << s.name;
  }
  // One activity for each stretch the timer counted: an automatic pause and its resumption keep it.
  const auto& all = macsim::desk().activities;
  ASSERT_EQ(all.size(), 4u);
  for (const macsim::Activity& a : all) {
    EXPECT_EQ(a.options, NSActivityUserInitiatedAllowingIdleSystemSleep);
    EXPECT_FALSE(a.reason.empty());
    // Each ended by endActivity:, none by letting go of its token.
    EXPECT_TRUE(a.ended || a.held);
  }
}

// Start-up restores a timer the last run left waiting for input: it counts from the first moment.
TEST_F(Activity, AnAutomaticPauseRestoredAtLaunchHoldsIt) {
  Data data;
  data.timer = TimerSnapshot{};
  data.timer->state = Saved{Phase::focus, nk::Run::paused, 600, 0};
  data.timer->auto_paused = true;
  data.timer->date = local_from_unix_secs(unix_now()).date;
  write_data_file(data);
  launch();
  with_app([](App& app) { ASSERT_TRUE(app.auto_paused); });
  EXPECT_EQ(held_activities(), 1);
}

}  // namespace
}  // namespace nk::test
