#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "datafile.hpp"
#include "engine.hpp"
#include "support.hpp"
#include "tick.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using namespace std::chrono;

constexpr double kNow = 1714543500;  // 2024-05-01 06:05 UTC
const DateTime kLocalNow{1714543500, 0, 0};

class EngineTest : public testing::Test {
 protected:
  test::ZoneGuard zone{"UTC"};
  test::ScratchDir dir;
  App make(Data d = {}, bool demo = false, double now = kNow) {
    return build_app_state(std::move(d), dir / "data.json", demo, now);
  }
  Data saved() { return std::get<Data>(parse_data(test::read_file(dir / "data.json"))); }
};

TEST(RemainingText, RoundsUpAndClamps) {
  struct Case {
    double secs;
    const char* text;
  };
  const Case cases[] = {{1499.2, "25:00"}, {1500, "25:00"}, {0.3, "0:01"}, {3600, "60:00"}, {65, "1:05"},
                        {59.2, "1:00"},    {0, "0:00"},     {-4, "0:00"},  {std::nan(""), "0:00"}};
  for (const Case& c : cases) EXPECT_EQ(remaining_text(c.secs), c.text) << c.secs;
}

TEST(PhaseSecs, ZeroMinutesCountAsOne) {
  Engine e;
  e.durations = {0, 5, 15, 4};
  EXPECT_EQ(phase_secs(e, Phase::focus), 60);
  EXPECT_EQ(phase_secs(e, Phase::short_break), 300);
  EXPECT_EQ(phase_secs(e, Phase::long_break), 900);
  e.secs_per_minute = 1;
  EXPECT_EQ(phase_secs(e, Phase::focus), 1);
}

TEST_F(EngineTest, ToggleStartsPausesAndResumes) {
  App app = make();
  EXPECT_EQ(toggle_timer(app, kNow, kLocalNow), Sound::start);
  EXPECT_EQ(app.engine.run_state, (TimerState{nk::Run::running, kNow + 1500, 0}));
  EXPECT_EQ(app.focus_started, kLocalNow);
  EXPECT_EQ(saved().timer->state.run, nk::Run::running);

  EXPECT_EQ(toggle_timer(app, kNow + 1499.6, kLocalNow), Sound::pause);
  EXPECT_NEAR(app.engine.run_state.remaining, 0.4, 1e-6);
  EXPECT_EQ(app.focus_started, kLocalNow);  // a pause keeps the interval's start
  EXPECT_EQ(app.engine.running_since, kNow + 1499.6);

  EXPECT_EQ(toggle_timer(app, kNow + 2000, kLocalNow), Sound::start);
  EXPECT_NEAR(app.engine.run_state.end, kNow + 2000.4, 1e-6);
  // Pausing after the end stores 0, not a negative number.
  EXPECT_EQ(toggle_timer(app, kNow + 3000, kLocalNow), Sound::pause);
  EXPECT_EQ(app.engine.run_state.remaining, 0);
}

// A focus interval has a start once the user has touched it, whichever way the toggle goes: a
// pause stamps a missing start too (a timer restored without one, say), and clears the session.
TEST_F(EngineTest, EveryToggleInFocusStampsAMissingStart) {
  struct Case {
    const char* what;
    TimerState before;
    Sound sound;
  };
  const Case cases[] = {
      {"start", {nk::Run::idle, 0, 0}, Sound::start},
      {"pause", {nk::Run::running, kNow + 600, 0}, Sound::pause},
      {"resume", {nk::Run::paused, 0, 600}, Sound::start},
  };
  for (const Case& c : cases) {
    App app = make();
    app.engine.run_state = c.before;
    app.session_apps = {{"Editor", 5}};
    app.session_idle_secs = 7;
    EXPECT_EQ(toggle_timer(app, kNow, kLocalNow), c.sound) << c.what;
    EXPECT_EQ(app.focus_started, kLocalNow) << c.what;
    EXPECT_TRUE(app.session_apps.empty()) << c.what;
    EXPECT_EQ(app.session_idle_secs, 0) << c.what;
    EXPECT_EQ(saved().timer->focus_started, kLocalNow) << c.what;
  }
}

TEST_F(EngineTest, ToggleInABreakStampsNoFocusStart) {
  App app = make();
  app.engine.phase = Phase::short_break;
  app.session_apps = {{"Editor", 5}};
  EXPECT_EQ(toggle_timer(app, kNow, kLocalNow), Sound::start);
  EXPECT_EQ(app.engine.run_state.end, kNow + 300);
  EXPECT_FALSE(app.focus_started);
  EXPECT_EQ(app.session_apps.size(), 1u);
}

TEST_F(EngineTest, ToggleEndsAnAutomaticPause) {
  App app = make();
  app.engine.run_state = {nk::Run::paused, 0, 100};
  app.auto_paused = true;
  app.auto_pause_date = 2024y / May / 1;
  toggle_timer(app, kNow, kLocalNow);
  EXPECT_FALSE(app.auto_paused);
  EXPECT_EQ(app.auto_pause_date, 2024y / May / 1);
}

TEST_F(EngineTest, ResetKeepsTheStreak) {
  App app = make();
  app.engine.streak = 3;
  app.engine.phase = Phase::long_break;
  app.engine.run_state = {nk::Run::paused, 0, 10};
  app.auto_paused = true;
  app.focus_started = kLocalNow;
  app.session_apps = {{"A", 1}};
  app.session_idle_secs = 4;
  reset_timer(app, kNow);
  EXPECT_EQ(app.engine.phase, Phase::focus);
  EXPECT_EQ(app.engine.run_state, TimerState{});
  EXPECT_EQ(app.engine.streak, 3u);
  EXPECT_FALSE(app.auto_paused);
  EXPECT_FALSE(app.focus_started);
  EXPECT_TRUE(app.session_apps.empty());
  EXPECT_EQ(app.session_idle_secs, 0);
  EXPECT_EQ(saved().timer->state.streak, 3u);
}

TEST_F(EngineTest, SkipBreakOnlyInABreak) {
  App app = make();
  app.engine.run_state = {nk::Run::paused, 0, 10};
  EXPECT_FALSE(skip_break(app, kNow, kLocalNow));
  EXPECT_EQ(app.engine.run_state, (TimerState{nk::Run::paused, 0, 10}));

  app.engine.phase = Phase::long_break;
  app.engine.streak = 4;
  EXPECT_TRUE(skip_break(app, kNow, kLocalNow));
  EXPECT_EQ(app.engine.phase, Phase::focus);
  EXPECT_EQ(app.engine.run_state, (TimerState{nk::Run::running, kNow + 1500, 0}));
  EXPECT_EQ(app.engine.streak, 4u);
  EXPECT_EQ(app.focus_started, kLocalNow);
  EXPECT_EQ(saved().timer->state.phase, Phase::focus);
}

TimerSnapshot snapshot(Date date, nk::Run run, double remaining, bool auto_paused = false) {
  return TimerSnapshot{date, {Phase::short_break, run, remaining, 2}, auto_paused, DateTime{1714540000, 0, 0},
                       {{"Editor", 30}}, 12};
}

TEST_F(EngineTest, RestoresOnlyTheSameDay) {
  Data d;
  d.timer = snapshot(2024y / April / 30, nk::Run::running, 100);
  const App old = make(d);
  EXPECT_EQ(old.engine.phase, Phase::focus);
  EXPECT_EQ(old.engine.run_state, TimerState{});
  EXPECT_EQ(old.engine.streak, 0u);
  EXPECT_EQ(old.data.timer, d.timer);

  d.timer = snapshot(2024y / May / 1, nk::Run::running, 100);
  const App today = make(d);
  EXPECT_EQ(today.engine.phase, Phase::short_break);
  EXPECT_EQ(today.engine.streak, 2u);
  EXPECT_EQ(today.engine.run_state, (TimerState{nk::Run::running, kNow + 100, 0}));
  EXPECT_EQ(today.engine.running_since, kNow);
  EXPECT_EQ(today.focus_started, d.timer->focus_started);
  EXPECT_EQ(today.session_apps, d.timer->session_apps);
  EXPECT_EQ(today.session_idle_secs, 12);
  EXPECT_FALSE(today.auto_paused);

  const App demo = make(d, true);
  EXPECT_EQ(demo.engine.run_state, TimerState{});
  EXPECT_EQ(demo.engine.secs_per_minute, 1);
  EXPECT_EQ(demo.data.timer, d.timer);
}

TEST_F(EngineTest, RestoredRemainingIsClampedAndFinite) {
  struct Case {
    nk::Run run;
    double remaining;
    TimerState expected;
  };
  const Case cases[] = {
      {nk::Run::paused, 1e9, {nk::Run::paused, 0, 300}},
      {nk::Run::paused, -5, {nk::Run::paused, 0, 0}},
      {nk::Run::paused, std::numeric_limits<double>::quiet_NaN(), {nk::Run::paused, 0, 300}},
      {nk::Run::running, std::numeric_limits<double>::infinity(), {nk::Run::running, kNow + 300, 0}},
      {nk::Run::running, 0, {nk::Run::running, kNow, 0}},
      {nk::Run::idle, 42, {nk::Run::idle, 0, 0}},
  };
  for (const Case& c : cases) {
    Data d;
    d.timer = snapshot(2024y / May / 1, c.run, c.remaining);
    EXPECT_EQ(make(d).engine.run_state, c.expected) << c.remaining;
  }
}

TEST_F(EngineTest, RestoresAnAutomaticPauseWithTodayAsItsDate) {
  Data d;
  d.timer = snapshot(2024y / May / 1, nk::Run::paused, 50, true);
  d.timer->state.phase = Phase::focus;
  const App app = make(d);
  EXPECT_TRUE(app.auto_paused);
  EXPECT_EQ(app.auto_pause_date, 2024y / May / 1);

  d.timer->auto_paused = false;
  EXPECT_FALSE(make(d).auto_paused);
  EXPECT_FALSE(make(d).auto_pause_date);
  // The flag only holds for a paused timer.
  d.timer = snapshot(2024y / May / 1, nk::Run::running, 50, true);
  EXPECT_FALSE(make(d).auto_paused);
}

TEST_F(EngineTest, EntryPointsWithoutStateDoNothing) {
  ASSERT_FALSE(*APP.borrow());
  EXPECT_EQ(toggle_timer(), Sound::none);
  reset_timer();
  EXPECT_FALSE(skip_break());
  EXPECT_FALSE(APP.is_borrowed());
}

// --- a wall clock set back ------------------------------------------------------------------------

TEST_F(EngineTest, RemainingTimeIsNeverAboveThePhaseLength) {
  struct Case {
    const char* what;
    TimerState state;
    double running_since;
    double remaining;  // also what a toggle keeps and what is saved
  };
  const Case cases[] = {
      {"running, the clock an hour before the run began", {nk::Run::running, kNow + 5100, 0}, kNow + 3600, 1500},
      {"running, end within the phase", {nk::Run::running, kNow + 600, 0}, kNow - 900, 600},
      // Lowered durations leave a running phase's end where it was.
      {"running, given more than the phase's length now", {nk::Run::running, kNow + 2400, 0}, kNow - 600, 2400},
      // A pause keeps what the run had left, as a running phase's end stays when durations are
      // lowered.
      {"paused with more than the phase's length now", {nk::Run::paused, 0, 2400}, 0, 2400},
  };
  for (const Case& c : cases) {
    App app = make();
    app.engine.run_state = c.state;
    app.engine.running_since = c.running_since;
    EXPECT_EQ(remaining_secs(app.engine, kNow), c.remaining) << c.what;
    toggle_timer(app, kNow, kLocalNow);
    EXPECT_EQ(remaining_secs(app.engine, kNow), c.remaining) << c.what;
    EXPECT_EQ(app.engine.run_state.run == nk::Run::running ? app.engine.run_state.end - kNow
                                                           : app.engine.run_state.remaining,
              c.remaining)
        << c.what;
    EXPECT_EQ(saved().timer->state.remaining, c.remaining) << c.what;
  }
}

// The user's operations may see a clock set back before the tick does: each follows the clock
// first, so that the next tick finds nothing left to move.
TEST_F(EngineTest, OperationsThatSeeAClockSetBackFirstKeepTheTime) {
  struct Case {
    const char* what;
    Phase phase;
    TimerState state;  // relative to kNow
    void (*op)(App&, double now);
    Phase phase_after;
    double remaining_after;  // a tick later
  };
  const auto toggle = [](App& a, double t) { toggle_timer(a, t, local_date_time(t)); };
  const auto skip = [](App& a, double t) { skip_break(a, t, local_date_time(t)); };
  const auto reset = [](App& a, double t) { reset_timer(a, t); };
  const Case cases[] = {
      {"pause", Phase::focus, {nk::Run::running, 600, 0}, toggle, Phase::focus, 600},
      {"resume", Phase::focus, {nk::Run::paused, 0, 600}, toggle, Phase::focus, 599.9},
      {"start", Phase::focus, {}, toggle, Phase::focus, 1499.9},
      {"skip a break", Phase::short_break, {nk::Run::running, 200, 0}, skip, Phase::focus, 1499.9},
      {"reset", Phase::focus, {nk::Run::running, 600, 0}, reset, Phase::focus, 1500},
  };
  for (const double back : {1.0, 3600.0, 86400.0}) {
    for (const Case& c : cases) {
      App app = make();
      app.engine.phase = c.phase;
      app.engine.run_state = c.state;
      if (c.state.run == nk::Run::running) app.engine.run_state.end += kNow;
      app.engine.running_since = kNow - 100;
      app.open_span = OpenSpan{c.phase == Phase::focus ? SpanKind::focus : SpanKind::brk, kNow - 100, kNow};
      // The clock is set back during the tenth of a second after the last tick, at kNow.
      const double t = kNow + 0.1 - back;
      c.op(app, t);
      test::FakeProbe probe;
      probe.now = t + 0.1;
      probe.last_input = t + 0.1;
      tick_state(app, t + 0.1, probe);
      EXPECT_EQ(app.engine.phase, c.phase_after) << c.what << " " << back;
      EXPECT_NEAR(remaining_secs(app.engine, t + 0.1), c.remaining_after, 1e-6) << c.what << " " << back;
      // The span open before the jump is kept whole.
      ASSERT_FALSE(app.data.spans.empty()) << c.what << " " << back;
      const Span& first = app.data.spans.front();
      EXPECT_EQ(first.end - first.start, 100u) << c.what << " " << back;
    }
  }
}

TEST_F(EngineTest, FollowClockMovesEveryHeldInstantBackByTheJump) {
  App app = make();
  app.engine.run_state = {nk::Run::running, kNow + 600, 0};
  app.engine.running_since = kNow - 10;
  app.phase_ended_at = kNow - 1;
  app.focus_started = DateTime{static_cast<std::int64_t>(kNow) - 900, 250'000'000, 0};
  app.last_sample_at = kNow - 0.5;
  app.last_save_at = 0;  // never saved: stays so
  app.open_span = OpenSpan{SpanKind::focus, kNow - 60, kNow};
  app.auto_pause_date = 2024y / May / 1;
  app.clock_seen_at = kNow;

  follow_clock(app, kNow - 3600.75);
  EXPECT_EQ(app.engine.run_state.end, kNow + 600 - 3600.75);
  EXPECT_EQ(app.engine.running_since, kNow - 10 - 3600.75);
  EXPECT_EQ(app.phase_ended_at, kNow - 1 - 3600.75);
  EXPECT_EQ(app.focus_started, (DateTime{static_cast<std::int64_t>(kNow) - 900 - 3601, 500'000'000, 0}));
  EXPECT_EQ(app.last_sample_at, kNow - 0.5 - 3600.75);
  EXPECT_EQ(app.last_save_at, 0);
  EXPECT_EQ(app.open_span.start, kNow - 60 - 3600.75);
  EXPECT_EQ(app.open_span.last_seen, kNow - 3600.75);
  // 06:05 less an hour is the same date.
  EXPECT_EQ(app.auto_pause_date, 2024y / May / 1);
  EXPECT_EQ(app.clock_seen_at, kNow - 3600.75);

  // Across midnight the pause date keeps its distance from today.
  follow_clock(app, kNow - 3600.75 - 86400 * 2);
  EXPECT_EQ(app.auto_pause_date, 2024y / April / 29);
}

TEST_F(EngineTest, FollowClockTakesSmallCorrectionsAndForwardJumpsAsTheyAre) {
  struct Case {
    const char* what;
    double reading;  // relative to the last one
    double seen;     // clock_seen_at afterwards, relative
  };
  const Case cases[] = {
      {"a correction of 0.4 s back", -0.4, 0},
      {"half a second back", -0.5, 0},
      {"a minute forward", 60, 60},
  };
  for (const Case& c : cases) {
    App app = make();
    app.engine.run_state = {nk::Run::running, kNow + 600, 0};
    app.open_span = OpenSpan{SpanKind::focus, kNow - 60, kNow};
    follow_clock(app, kNow + c.reading);
    EXPECT_EQ(app.engine.run_state.end, kNow + 600) << c.what;
    EXPECT_EQ(app.open_span.start, kNow - 60) << c.what;
    EXPECT_EQ(app.clock_seen_at, kNow + c.seen) << c.what;
  }
}

// A focus start moved back across a change of the zone's offset takes the offset of its new place,
// so the history record shows the start as the clock showed it.
TEST_F(EngineTest, FocusStartMovedBackTakesTheOffsetOfItsNewPlace) {
  test::ZoneGuard new_york{"America/New_York"};
  const double now = 1710086400;  // 2024-03-10 12:00 EDT, the day clocks went forward
  App app = make({}, false, now);
  app.focus_started = local_date_time(now - 600);
  ASSERT_EQ(app.focus_started->offset, -4 * 3600);
  follow_clock(app, now - 86400);
  EXPECT_EQ(app.focus_started, (DateTime{static_cast<std::int64_t>(now) - 600 - 86400, 0, -5 * 3600}));
}

TEST(MainCellDeathTest, ASecondBorrowStopsTheProgram) {
  EXPECT_DEATH(
      {
        MainCell<int> cell("TEST_CELL", 1);
        auto first = cell.borrow_mut();
        auto second = cell.borrow();
      },
      "nuvelara-kwint: TEST_CELL already borrowed");
}

}  // namespace
}  // namespace nk
