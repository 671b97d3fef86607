#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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
    return build_app_state(std::move(d), dir / "data.json", demo, test::clocks_at(now));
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
  EXPECT_EQ(toggle_timer(app, test::clocks_at(kNow)), Sound::start);
  EXPECT_EQ(app.engine.run_state, (TimerState{nk::Run::running, kNow + 1500, 0}));
  EXPECT_EQ(app.focus_started, kLocalNow);
  EXPECT_EQ(saved().timer->state.run, nk::Run::running);

  EXPECT_EQ(toggle_timer(app, test::clocks_at(kNow + 1499.6)), Sound::pause);
  EXPECT_NEAR(app.engine.run_state.remaining, 0.4, 1e-6);
  EXPECT_EQ(app.focus_started, kLocalNow);  // a pause keeps the interval's start
  EXPECT_EQ(app.engine.running_since, kNow + 1499.6);

  EXPECT_EQ(toggle_timer(app, test::clocks_at(kNow + 2000)), Sound::start);
  EXPECT_NEAR(app.engine.run_state.end, kNow + 2000.4, 1e-6);
  // Pausing after the end stores 0, not a negative number.
  EXPECT_EQ(toggle_timer(app, test::clocks_at(kNow + 3000)), Sound::pause);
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
    EXPECT_EQ(toggle_timer(app, test::clocks_at(kNow)), c.sound) << c.what;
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
  EXPECT_EQ(toggle_timer(app, test::clocks_at(kNow)), Sound::start);
  EXPECT_EQ(app.engine.run_state.end, kNow + 300);
  EXPECT_FALSE(app.focus_started);
  EXPECT_EQ(app.session_apps.size(), 1u);
}

TEST_F(EngineTest, ToggleEndsAnAutomaticPause) {
  App app = make();
  app.engine.run_state = {nk::Run::paused, 0, 100};
  app.auto_paused = true;
  app.auto_pause_date = 2024y / May / 1;
  toggle_timer(app, test::clocks_at(kNow));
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
  reset_timer(app, test::clocks_at(kNow));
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
  EXPECT_FALSE(skip_break(app, test::clocks_at(kNow)));
  EXPECT_EQ(app.engine.run_state, (TimerState{nk::Run::paused, 0, 10}));

  app.engine.phase = Phase::long_break;
  app.engine.streak = 4;
  EXPECT_TRUE(skip_break(app, test::clocks_at(kNow)));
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

// The clock went back since the save: a focus start later than the clock at start-up is taken as
// the start-up instant, so the interval's record never ends before it starts.
TEST_F(EngineTest, RestoredFocusStartLaterThanNowIsTakenAsNow) {
  struct Case {
    const char* what;
    double started;  // relative to now
    double kept;     // relative to now
  };
  const Case cases[] = {
      {"an hour later", 3600, 0},
      {"a fraction later", 0.25, 0},
      {"at now", 0, 0},
      {"earlier", -900.5, -900.5},
  };
  for (const Case& c : cases) {
    Data d;
    d.timer = snapshot(2024y / May / 1, nk::Run::running, 3);
    d.timer->focus_started = local_date_time(kNow + c.started);
    const App app = make(d);
    ASSERT_TRUE(app.focus_started) << c.what;
    EXPECT_EQ(*app.focus_started, local_date_time(kNow + c.kept)) << c.what;
  }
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

TEST_F(EngineTest, RestoresAnAutomaticPauseThatEndsWithToday) {
  Data d;
  d.timer = snapshot(2024y / May / 1, nk::Run::paused, 50, true);
  d.timer->state.phase = Phase::focus;
  const App app = make(d);
  EXPECT_TRUE(app.auto_paused);
  EXPECT_EQ(app.auto_pause_date, 2024y / May / 1);
  EXPECT_EQ(auto_pause_day_end(app), test::utc_instant(2024, 5, 2, 0, 0));

  d.timer->auto_paused = false;
  EXPECT_FALSE(make(d).auto_paused);
  EXPECT_FALSE(make(d).auto_pause_date);
  // The flag only holds for a paused timer.
  d.timer = snapshot(2024y / May / 1, nk::Run::running, 50, true);
  EXPECT_FALSE(make(d).auto_paused);
}

TEST_F(EngineTest, EntryPointsWithoutStateDoNothing) {
  ASSERT_FALSE(*APP.borrow());
  EXPECT_EQ(toggle_timer(test::clocks_at(kNow)), Sound::none);
  reset_timer(test::clocks_at(kNow));
  EXPECT_FALSE(skip_break(test::clocks_at(kNow)));
  EXPECT_FALSE(APP.is_borrowed());
}

// A wall clock that cannot be read when the user starts a focus interval: its start is the instant
// the state followed (the last reading carried on by the steady clock), not the epoch, so that its
// record does not start hours before the interval did.
TEST_F(EngineTest, EntryPointsStartTheFocusAtTheFollowedNowWhenTheWallClockIsUnread) {
  struct Case {
    const char* what;
    Phase phase;
    bool (*op)(ClockReading);
  };
  const Case cases[] = {
      {"start", Phase::focus, [](ClockReading c) { return toggle_timer(c) == Sound::start; }},
      {"skip a break", Phase::short_break, [](ClockReading c) { return skip_break(c); }},
  };
  for (const Case& c : cases) {
    App app = make();
    app.engine.phase = c.phase;
    if (c.phase != Phase::focus) app.engine.run_state = {nk::Run::running, kNow + 200, 0};
    app.clock_seen = ClockReading{kNow, 5000};
    *APP.borrow_mut() = std::move(app);
    EXPECT_TRUE(c.op(ClockReading{std::nan(""), 5000 + 2.5})) << c.what;
    {
      auto cell = APP.borrow();
      ASSERT_TRUE((*cell)->focus_started) << c.what;
      EXPECT_EQ(*(*cell)->focus_started, local_date_time(kNow + 2.5)) << c.what;
      EXPECT_EQ((*cell)->engine.run_state.end, kNow + 2.5 + 1500) << c.what;
    }
    APP.borrow_mut()->reset();
  }
}

// A start-up whose wall clock cannot be read knows no date. The saved timer is neither compared
// with the epoch's date nor written over: a save meanwhile keeps it, and the first reading takes it
// up as of that reading.
TEST_F(EngineTest, ASavedTimerWaitsForTheFirstReadingOfTheWallClock) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    Date saved_on;
    TimerState restored;  // relative to the first reading
  };
  const Case cases[] = {
      {"saved on the day of the first reading", 2024y / May / 1, {nk::Run::running, 100, 0}},
      {"saved the day before", 2024y / April / 30, {}},
  };
  for (const Case& c : cases) {
    Data d;
    d.timer = snapshot(c.saved_on, nk::Run::running, 100);
    d.timer->state.phase = Phase::focus;
    App app = build_app_state(d, dir / "data.json", false, ClockReading{nan, kNow});
    EXPECT_TRUE(app.wall_clock_unread) << c.what;
    EXPECT_EQ(app.engine.run_state, TimerState{}) << c.what;
    EXPECT_FALSE(followed_date(app)) << c.what;
    // A setting changed meanwhile saves, with the saved timer as it was.
    save_state(app, follow_clock(app, ClockReading{nan, kNow + 5}));
    EXPECT_EQ(saved().timer, d.timer) << c.what;

    const double first = kNow + 600;  // 2024-05-01 06:15 UTC
    EXPECT_EQ(follow_clock(app, ClockReading{first, kNow + 10}), first) << c.what;
    EXPECT_FALSE(app.wall_clock_unread) << c.what;
    EXPECT_EQ(followed_date(app), 2024y / May / 1) << c.what;
    TimerState expected = c.restored;
    if (expected.run == nk::Run::running) expected.end += first;
    EXPECT_EQ(app.engine.run_state, expected) << c.what;
    EXPECT_EQ(app.focus_started.has_value(), c.restored.run != nk::Run::idle) << c.what;
    save_state(app, first);
    EXPECT_EQ(saved().timer->date, 2024y / May / 1) << c.what;
    EXPECT_EQ(saved().timer->state.run, c.restored.run) << c.what;
  }
}

// Until the wall clock is first read the timer waits: the user's operations and the tick do
// nothing, so no focus starts at the epoch to end, with a record of 25 minutes that never were,
// once the clock reads; after that reading everything runs from it.
TEST_F(EngineTest, NothingRunsOrIsRecordedBeforeTheWallClockIsFirstRead) {
  const double nan = std::nan("");
  const double steady = 5000;
  App app = build_app_state({}, dir / "data.json", false, ClockReading{nan, steady});
  test::FakeProbe probe;
  EXPECT_EQ(toggle_timer(app, ClockReading{nan, steady + 1}), Sound::none);
  reset_timer(app, ClockReading{nan, steady + 1});
  app.engine.phase = Phase::short_break;
  EXPECT_FALSE(skip_break(app, ClockReading{nan, steady + 1}));
  app.engine.phase = Phase::focus;
  EXPECT_EQ(app.engine.run_state, TimerState{});
  EXPECT_FALSE(std::filesystem::exists(dir / "data.json"));
  for (double t = 2; t < 1600; t += 100) {
    const TickEffects effects = tick_state(app, ClockReading{nan, steady + t}, probe);
    EXPECT_FALSE(effects.refresh_status) << t;
    EXPECT_EQ(effects.chime, Sound::none) << t;
  }
  probe.now = probe.last_input = kNow;
  tick_state(app, ClockReading{kNow, steady + 1600}, probe);
  EXPECT_EQ(app.engine.run_state, TimerState{});
  EXPECT_TRUE(app.data.history.empty());
  EXPECT_TRUE(app.data.spans.empty());
  EXPECT_TRUE(app.data.usage.empty());

  EXPECT_EQ(toggle_timer(app, ClockReading{kNow + 1, steady + 1601}), Sound::start);
  EXPECT_EQ(app.engine.run_state, (TimerState{nk::Run::running, kNow + 1 + 1500, 0}));
  EXPECT_EQ(app.focus_started, local_date_time(kNow + 1));
}

// --- remaining time and a changed wall clock ------------------------------------------------------

TEST_F(EngineTest, RemainingTimeIsTheTimeToTheEndOrWhatWasLeft) {
  struct Case {
    const char* what;
    TimerState state;
    double remaining;  // also what a toggle keeps and what is saved
  };
  const Case cases[] = {
      {"running, end within the phase", {nk::Run::running, kNow + 600, 0}, 600},
      // Lowered durations leave a running phase's end where it was.
      {"running, more than the phase's length now", {nk::Run::running, kNow + 2400, 0}, 2400},
      {"running, end passed", {nk::Run::running, kNow - 5, 0}, 0},
      // A pause keeps what the run had left, as a running phase's end stays when durations are
      // lowered.
      {"paused with more than the phase's length now", {nk::Run::paused, 0, 2400}, 2400},
  };
  for (const Case& c : cases) {
    App app = make();
    app.engine.run_state = c.state;
    app.engine.running_since = kNow - 100;
    EXPECT_EQ(remaining_secs(app.engine, kNow), c.remaining) << c.what;
    toggle_timer(app, test::clocks_at(kNow));
    EXPECT_EQ(remaining_secs(app.engine, kNow), c.remaining) << c.what;
    EXPECT_EQ(app.engine.run_state.run == nk::Run::running ? app.engine.run_state.end - kNow
                                                           : app.engine.run_state.remaining,
              c.remaining)
        << c.what;
    EXPECT_EQ(saved().timer->state.remaining, c.remaining) << c.what;
  }
  App idle = make();
  EXPECT_EQ(remaining_secs(idle.engine, kNow), 1500);
}

// The steady clock's origin is the boot, far from the wall clock's.
constexpr double kSteady = 5000;

// The user's operations may see a changed clock before the tick does: each follows the clocks
// first, so that the next tick finds nothing left to move.
TEST_F(EngineTest, OperationsThatSeeAClockChangeFirstKeepTheTime) {
  struct Case {
    const char* what;
    Phase phase;
    TimerState state;  // relative to kNow
    void (*op)(App&, ClockReading);
    Phase phase_after;
    double remaining_after;  // a tick later
  };
  const auto toggle = [](App& a, ClockReading c) { toggle_timer(a, c); };
  const auto skip = [](App& a, ClockReading c) { skip_break(a, c); };
  const auto reset = [](App& a, ClockReading c) { reset_timer(a, c); };
  const Case cases[] = {
      {"pause", Phase::focus, {nk::Run::running, 600, 0}, toggle, Phase::focus, 599.9},
      {"resume", Phase::focus, {nk::Run::paused, 0, 600}, toggle, Phase::focus, 599.9},
      {"start", Phase::focus, {}, toggle, Phase::focus, 1499.9},
      {"skip a break", Phase::short_break, {nk::Run::running, 200, 0}, skip, Phase::focus, 1499.9},
      {"reset", Phase::focus, {nk::Run::running, 600, 0}, reset, Phase::focus, 1500},
  };
  // Negative: the clock set forward.
  for (const double back : {1.0, 3600.0, 86400.0, -1.0, -3600.0}) {
    for (const Case& c : cases) {
      App app = make();
      app.engine.phase = c.phase;
      app.engine.run_state = c.state;
      if (c.state.run == nk::Run::running) app.engine.run_state.end += kNow;
      app.engine.running_since = kNow - 100;
      app.open_span = OpenSpan{c.phase == Phase::focus ? SpanKind::focus : SpanKind::brk, kNow - 100, kNow};
      // The last tick came at kNow; the clock is changed during the tenth of a second after it.
      app.clock_seen = ClockReading{kNow, kSteady};
      c.op(app, ClockReading{kNow + 0.1 - back, kSteady + 0.1});
      test::FakeProbe probe;
      const double t = kNow + 0.2 - back;
      probe.now = t;
      probe.last_input = t;
      tick_state(app, ClockReading{t, kSteady + 0.2}, probe);
      EXPECT_EQ(app.engine.phase, c.phase_after) << c.what << " " << back;
      EXPECT_NEAR(remaining_secs(app.engine, t), c.remaining_after, 1e-6) << c.what << " " << back;
      // The span open before the change is kept whole.
      ASSERT_FALSE(app.data.spans.empty()) << c.what << " " << back;
      const Span& first = app.data.spans.front();
      EXPECT_EQ(first.end - first.start, 100u) << c.what << " " << back;
    }
  }
}

TEST_F(EngineTest, FollowClockMovesEveryHeldInstantByTheChange) {
  for (const double by : {-3600.75, 3600.75, -86400.0 * 2}) {
    App app = make();
    app.engine.run_state = {nk::Run::running, kNow + 600, 0};
    app.engine.running_since = kNow - 10;
    app.phase_ended_at = kNow - 1;
    app.focus_started = DateTime{static_cast<std::int64_t>(kNow) - 900, 250'000'000, 0};
    app.last_sample_at = kNow - 0.5;
    app.last_save_at = 0;  // never saved: stays so
    app.open_span = OpenSpan{SpanKind::focus, kNow - 60, kNow};
    app.auto_pause_date = 2024y / May / 1;
    app.clock_seen = ClockReading{kNow, kSteady};

    // A tenth of a second passed, and the clock was changed by `by`.
    EXPECT_EQ(follow_clock(app, ClockReading{kNow + 0.1 + by, kSteady + 0.1}), kNow + 0.1 + by);
    EXPECT_NEAR(app.engine.run_state.end, kNow + 600 + by, 1e-6) << by;
    EXPECT_NEAR(app.engine.running_since, kNow - 10 + by, 1e-6) << by;
    EXPECT_NEAR(*app.phase_ended_at, kNow - 1 + by, 1e-6) << by;
    const DateTime start = *app.focus_started;
    EXPECT_NEAR(static_cast<double>(start.secs - (static_cast<std::int64_t>(kNow) - 900)) + start.nanos * 1e-9,
                0.25 + by, 1e-6)
        << by;
    EXPECT_NEAR(app.last_sample_at, kNow - 0.5 + by, 1e-6) << by;
    EXPECT_EQ(app.last_save_at, 0) << by;
    EXPECT_NEAR(app.open_span.start, kNow - 60 + by, 1e-6) << by;
    EXPECT_NEAR(app.open_span.last_seen, kNow + by, 1e-6) << by;
    // The end of the pause's day is still ahead by as much.
    EXPECT_NEAR(*auto_pause_day_end(app), test::utc_instant(2024, 5, 2, 0, 0) + by, 1e-6) << by;
    EXPECT_EQ(app.clock_seen, (ClockReading{kNow + 0.1 + by, kSteady + 0.1})) << by;
  }
}

// Readings the instants follow, one after another from (kNow, kSteady); each row says how far the
// running end has moved after it.
TEST_F(EngineTest, FollowClockTakesSleepAsTimeAndAddsUpSmallDifferences) {
  struct Reading {
    double wall;  // relative to kNow
    double steady;  // relative to kSteady
    double moved;  // the end's move so far
  };
  struct Case {
    const char* what;
    std::vector<Reading> readings;
  };
  const Case cases[] = {
      {"ticks", {{0.1, 0.1, 0}, {0.2, 0.2, 0}}},
      {"asleep an hour", {{3600, 3600, 0}, {3600.1, 3600.1, 0}}},
      {"asleep an hour while the clock was set back as much", {{0, 3600, -3600}}},
      {"small corrections add up until they count",
       {{0.13, 0.1, 0}, {0.23, 0.2, 0}, {0.36, 0.3, 0.06}, {0.46, 0.4, 0.06}, {0.54, 0.5, 0.06}}},
      // A bad reading moves nothing and leaves the baseline to the next good one, which still
      // shows a change made meanwhile.
      {"a wall reading that is not a number", {{std::nan(""), 0.1, 0}, {5, 0.2, 4.8}, {5.1, 0.3, 4.8}}},
      {"a steady reading that is not a number", {{0.1, std::nan(""), 0}, {3600.2, 0.2, 3600}, {3600.3, 0.3, 3600}}},
      {"an infinite steady reading", {{0.1, HUGE_VAL, 0}, {3600.2, 0.2, 3600}}},
      {"a steady clock that fails for good", {{1, std::nan(""), 0}, {2, std::nan(""), 0}, {3, std::nan(""), 0}}},
      // One that runs backwards starts a new baseline: the readings after it measure from there.
      {"a steady clock that runs backwards",
       {{0.1, -5, 0}, {0.2, -4.9, 0}, {0.3, -4.8, 0}, {3600.4, -4.7, 3600}, {3600.5, -4.6, 3600}}},
  };
  for (const Case& c : cases) {
    App app = make();
    app.engine.run_state = {nk::Run::running, kNow + 600, 0};
    app.clock_seen = ClockReading{kNow, kSteady};
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
      const Reading& r = c.readings[i];
      follow_clock(app, ClockReading{kNow + r.wall, kSteady + r.steady});
      EXPECT_NEAR(app.engine.run_state.end, kNow + 600 + r.moved, 1e-6) << c.what << ", reading " << i;
    }
  }
  // A wall clock that could not be read reads as the baseline carried on by the steady clock, and
  // leaves the baseline as it was; with a steady reading that measures nothing, as the instant
  // followed last, not back at the baseline.
  App unread = make();
  unread.clock_seen = ClockReading{kNow, kSteady};
  EXPECT_EQ(follow_clock(unread, ClockReading{std::nan(""), kSteady + 2.5}), kNow + 2.5);
  EXPECT_EQ(follow_clock(unread, ClockReading{std::nan(""), std::nan("")}), kNow + 2.5);
  EXPECT_EQ(follow_clock(unread, ClockReading{std::nan(""), kSteady - 1}), kNow + 2.5);
  EXPECT_EQ(unread.clock_seen, (ClockReading{kNow, kSteady}));
  // Without a baseline, time stands where it was last followed.
  unread.clock_seen.reset();
  EXPECT_EQ(follow_clock(unread, ClockReading{std::nan(""), kSteady + 5}), kNow + 2.5);

  // The first reading only notes the clocks.
  App app = make();
  app.engine.run_state = {nk::Run::running, kNow + 600, 0};
  follow_clock(app, ClockReading{kNow - 3600, kSteady});
  EXPECT_EQ(app.engine.run_state.end, kNow + 600);
  EXPECT_EQ(app.clock_seen, (ClockReading{kNow - 3600, kSteady}));
}

// A focus start moved back across a change of the zone's offset takes the offset of its new place,
// so the history record shows the start as the clock showed it.
TEST_F(EngineTest, FocusStartMovedBackTakesTheOffsetOfItsNewPlace) {
  test::ZoneGuard new_york{"America/New_York"};
  const double now = 1710086400;  // 2024-03-10 12:00 EDT, the day clocks went forward
  App app = make({}, false, now);
  app.focus_started = local_date_time(now - 600);
  ASSERT_EQ(app.focus_started->offset, -4 * 3600);
  app.clock_seen = ClockReading{now, kSteady};
  follow_clock(app, ClockReading{now - 86400, kSteady});
  EXPECT_EQ(app.focus_started, (DateTime{static_cast<std::int64_t>(now) - 600 - 86400, 0, -5 * 3600}));
}

// A focus start read from the file near the ends of the years it holds and moved past what the file
// holds stops at the nearest instant whose local date the file holds in every zone; one still within
// them moves as it is. The file saved in one zone reads back in every other.
TEST_F(EngineTest, FocusStartMovedPastTheYearsTheFileHoldsStopsAtTheirEnd) {
  struct Case {
    const char* what;
    const char* start;
    double by;
    double expected;  // in UTC
  };
  const Case cases[] = {
      {"an hour back from the second day", "-32767-01-02T00:30:00.25Z", -3600, earliest_storable_instant()},
      {"a day forward from the day before the last", "32767-12-30T22:00:00Z", 86400, latest_storable_instant()},
      {"an hour back within them", "-32767-01-02T02:30:00.25Z", -3600, earliest_storable_instant() + 5400.25},
      {"a day forward within them", "32767-12-29T12:00:00.5Z", 86400, latest_storable_instant() - 43199 + 0.5},
      // Read in a zone near UTC, this start lies before the span every zone holds.
      {"a second forward on the first day", "-32767-01-01T12:00:00Z", 1, earliest_storable_instant()},
  };
  // Far east and west of UTC, and zones whose first offsets are not whole hours.
  const char* zones[] = {"UTC", "Pacific/Kiritimati", "Etc/GMT+12", "Europe/Moscow", "America/New_York"};
  for (const char* zone : zones) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + " in " + zone;
      {
        test::ZoneGuard guard{zone};
        const std::string text = "{\"timer\": {\"date\": \"" + date_text(local_from_unix_secs(kNow).date) +
                                 "\", \"state\": [\"focus\", \"paused\", 600.0, 0], \"focus_started\": \"" +
                                 c.start + "\"}}";
        auto parsed = parse_data(text);
        ASSERT_TRUE(std::holds_alternative<Data>(parsed)) << what << ": " << std::get<ParseError>(parsed).text;
        // Set as it was read: a restore would take a start later than the clock as now.
        App app = make();
        app.focus_started = std::get<Data>(parsed).timer->focus_started;
        ASSERT_TRUE(app.focus_started) << what;
        app.clock_seen = ClockReading{kNow, kSteady};
        follow_clock(app, ClockReading{kNow + c.by, kSteady});
        EXPECT_EQ(instant_of(*app.focus_started), c.expected) << what;
        save_state(app, kNow + c.by);
      }
      for (const char* reader : zones) {
        test::ZoneGuard guard{reader};
        auto back = parse_data(test::read_file(dir / "data.json"));
        ASSERT_TRUE(std::holds_alternative<Data>(back))
            << what << ", read in " << reader << ": " << std::get<ParseError>(back).text;
        EXPECT_EQ(instant_of(*std::get<Data>(back).timer->focus_started), c.expected) << what << ", read in " << reader;
      }
    }
  }
}

// A wall clock past the years the file holds reads as their last instant.
TEST(StorableInstant, KeepsInstantsWithinTheYearsTheFileHolds) {
  EXPECT_EQ(storable_instant(1e15), latest_storable_instant());
  EXPECT_EQ(storable_instant(-1e15), earliest_storable_instant());
  EXPECT_EQ(storable_instant(kNow), kNow);
  EXPECT_EQ(storable_instant(std::nan("")), 0);
  for (const char* zone : {"UTC", "Pacific/Kiritimati", "Etc/GMT+12"}) {
    test::ZoneGuard guard{zone};
    EXPECT_TRUE(date_time_fits(local_date_time(latest_storable_instant() + 0.999))) << zone;
    EXPECT_TRUE(date_time_fits(local_date_time(earliest_storable_instant()))) << zone;
    EXPECT_EQ(local_from_unix_secs(latest_storable_instant()).date.year(), std::chrono::year{32767}) << zone;
  }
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
