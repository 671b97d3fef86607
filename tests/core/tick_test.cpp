// The tick driver: idleness, sampling, phase ends, spans, refresh and the day change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "datafile.hpp"
#include "engine.hpp"
#include "stats.hpp"
#include "tick.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using test::utc_instant;
using test::ymd;

constexpr const char* kPausedAt40 = "nuvelara-kwint: idle 40s, focus paused\n";
constexpr const char* kResumed = "nuvelara-kwint: input is back, focus resumed\n";
constexpr const char* kOutlived = "nuvelara-kwint: idle pause outlived the day, timer starts over\n";

class TickTest : public ::testing::Test {
 protected:
  test::ZoneGuard zone{"UTC"};
  test::ScratchFile file;
  test::FakeProbe probe;
  App app;
  // 2024-05-01 10:00:00 UTC, 36000 s into the day.
  double now = utc_instant(2024, 5, 1, 10, 0);

  void SetUp() override {
    app.data_path = file.path();
    test::forget_last_day();
    probe.now = now;
    probe.last_input = now;
  }

  TickEffects tick_at(double t) {
    now = t;
    probe.now = t;
    return tick(app, t, probe);
  }

  // Ticks and returns what went to standard error.
  std::string tick_at_capturing(double t, TickEffects* effects = nullptr) {
    ::testing::internal::CaptureStderr();
    const TickEffects e = tick_at(t);
    if (effects) *effects = e;
    return ::testing::internal::GetCapturedStderr();
  }

  void set_run(Phase phase, TimerState state, double running_since) {
    app.engine.phase = phase;
    app.engine.run_state = state;
    app.engine.running_since = running_since;
  }

  void auto_pause(double remaining, Date date) {
    set_run(Phase::focus, TimerState{Run::paused, 0, remaining}, now - 3600);
    app.auto_paused = true;
    app.auto_pause_date = date;
  }
};

// --- idleness -------------------------------------------------------------------------------------

TEST_F(TickTest, AutomaticPauseGivesBackTheIdleTimeButNotTimeBeforeTheLastStart) {
  struct Case {
    const char* what;
    double running_since;  // relative to the tick
    double end;            // relative to the tick
    double remaining;
  };
  const std::vector<Case> cases = {
      {"20:00 left, 40 s idle", -600, 1200, 1240},
      {"phase began during the idleness", -10, 1490, 1500},
      {"never more than the phase length", -600, 1490, 1500},
      // Resumed with 600 s left: from the later of that resume and the last input.
      {"resumed 10 s before the last input", -50, 550, 590},
      {"resumed 10 s after the last input", -30, 570, 600},
  };
  const double t = now + 100;
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    set_run(Phase::focus, TimerState{Run::running, t + c.end, 0}, t + c.running_since);
    app.open_span = OpenSpan{SpanKind::focus, t - 50, t - 0.1};
    probe.last_input = t - 40;

    TickEffects effects;
    EXPECT_EQ(tick_at_capturing(t, &effects), kPausedAt40) << c.what;
    EXPECT_EQ(app.engine.run_state, (TimerState{Run::paused, 0, c.remaining})) << c.what;
    EXPECT_TRUE(app.auto_paused) << c.what;
    EXPECT_EQ(app.auto_pause_date, ymd(2024, 5, 1)) << c.what;
    EXPECT_EQ(app.engine.running_since, t + c.running_since) << c.what;
    EXPECT_TRUE(effects.refresh_status) << c.what;
    EXPECT_EQ(effects.chime, Sound::none) << c.what;
    // The focus span ends at the last input and an idle span starts there.
    const std::uint32_t s = 36000 + 100;
    EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::focus, s - 50, s - 40}}))
        << c.what;
    EXPECT_EQ(app.open_span.kind, SpanKind::idle) << c.what;
    EXPECT_EQ(app.open_span.start, t - 40) << c.what;
    EXPECT_EQ(load_data(file.path()).timer->auto_paused, true) << c.what;
  }
}

// Only idle spans count as the session's idle time: the break span that a skipped break leaves to
// the next tick is recorded without adding to the new focus interval's idle seconds.
TEST_F(TickTest, SkippedBreakAddsNothingToTheNextFocusIdleSeconds) {
  set_run(Phase::short_break, TimerState{Run::running, now + 180, 0}, now - 120);
  app.open_span = OpenSpan{SpanKind::brk, now - 120, now - 0.1};
  ASSERT_TRUE(skip_break(app, now, DateTime{static_cast<std::int64_t>(now), 0, 0}));
  tick_at(now + 0.1);
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::brk, 36000 - 120, 36000}}));
  EXPECT_EQ(app.session_idle_secs, 0);
  EXPECT_EQ(load_data(file.path()).timer->session_idle_secs, 0);

  // An idle span in the same focus interval does count.
  app.open_span = OpenSpan{SpanKind::idle, now - 30, now - 0.1};
  app.engine.run_state = TimerState{Run::paused, 0, 1400};
  app.auto_paused = true;
  app.auto_pause_date = ymd(2024, 5, 1);
  probe.last_input = now;
  tick_at_capturing(now + 0.2);
  EXPECT_NEAR(app.session_idle_secs, 30.2, 1e-6);
}

TEST_F(TickTest, AutomaticPauseDiscardsHeldSamplesAndStartsIdleSpanWhenNoneIsOpen) {
  set_run(Phase::focus, TimerState{Run::running, now + 1000, 0}, now - 600);
  app.pending_samples = {{ymd(2024, 5, 1), "Editor", "", 1}};
  app.open_span = OpenSpan{std::nullopt, 0, now - 0.1};
  probe.last_input = now - 45;
  tick_at_capturing(now);
  EXPECT_TRUE(app.pending_samples.empty());
  EXPECT_TRUE(app.data.usage.empty());
  EXPECT_EQ(app.open_span.kind, SpanKind::idle);
  EXPECT_EQ(app.open_span.start, now - 0.1);  // the later of last input and last confirmation
}

TEST_F(TickTest, InputEndsAnAutomaticPauseOnlyBelowOneSecond) {
  struct Case {
    double idle;
    bool resumes;
  };
  for (const Case c : {Case{0.99, true}, Case{1.0, false}}) {
    app = App{};
    app.data_path = file.path();
    auto_pause(1240, ymd(2024, 5, 1));
    app.open_span = OpenSpan{SpanKind::idle, now - 40, now - 0.1};
    probe.last_input = now - c.idle;

    TickEffects effects;
    const std::string err = tick_at_capturing(now, &effects);
    if (!c.resumes) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(app.engine.run_state.run, Run::paused);
      continue;
    }
    EXPECT_EQ(err, kResumed);
    EXPECT_EQ(app.engine.run_state, (TimerState{Run::running, now + 1240, 0}));
    EXPECT_EQ(app.engine.running_since, now);
    EXPECT_FALSE(app.auto_paused);
    EXPECT_EQ(app.auto_pause_date, ymd(2024, 5, 1));  // stays
    EXPECT_TRUE(effects.refresh_status);
    // The idle stretch from the last input to now is recorded and counted.
    EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::idle, 35960, 36000}}));
    EXPECT_EQ(app.session_idle_secs, 40);
    EXPECT_EQ(app.open_span.kind, SpanKind::focus);
    EXPECT_EQ(app.open_span.start, now);
  }
}

TEST_F(TickTest, NoIdleEventWhenThePauseIsTheUsersOrTheAutomaticPauseIsOff) {
  struct Case {
    const char* what;
    nk::Run run;
    bool auto_paused;
    std::uint32_t idle_pause_secs;
    double idle;
  };
  const std::vector<Case> cases = {
      {"user's pause and input", Run::paused, false, 40, 0},
      {"automatic pause off, input back", Run::paused, true, 0, 0},
      {"automatic pause off, long idleness", Run::running, false, 0, 1000},
      {"idle focus phase", Run::idle, false, 40, 1000},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = c.idle_pause_secs;
    set_run(Phase::focus, TimerState{c.run, now + 600, 600}, now - 100);
    app.auto_paused = c.auto_paused;
    app.auto_pause_date = ymd(2024, 5, 1);
    probe.last_input = now - c.idle;
    EXPECT_EQ(tick_at_capturing(now), "") << c.what;
    EXPECT_EQ(app.engine.run_state.run, c.run) << c.what;
    EXPECT_EQ(app.auto_paused, c.auto_paused) << c.what;
  }
}

TEST_F(TickTest, AutomaticPauseNeedsTheFullIdleTimeAndPrintsWholeSeconds) {
  struct Case {
    std::uint32_t idle_pause_secs;
    double idle;
    const char* message;  // empty: no pause
  };
  const std::vector<Case> cases = {
      {40, 39.9, ""},
      {40, 40, kPausedAt40},
      {40, 40.25, kPausedAt40},
      {40, 45.75, "nuvelara-kwint: idle 46s, focus paused\n"},
      {300, 299, ""},
      {1, 1, "nuvelara-kwint: idle 1s, focus paused\n"},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = c.idle_pause_secs;
    set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now - 600);
    probe.last_input = now - c.idle;
    EXPECT_EQ(tick_at_capturing(now), c.message) << c.idle_pause_secs << " " << c.idle;
    EXPECT_EQ(app.auto_paused, *c.message != '\0') << c.idle_pause_secs << " " << c.idle;
  }
}

// The pause date is the date of the last input, so a pause whose idleness began before midnight
// belongs to the day before, even when the threshold is reached after midnight.
TEST_F(TickTest, AutomaticPauseDateIsTheDateOfTheLastInput) {
  const double midnight = utc_instant(2024, 5, 2, 0, 0);
  struct Case {
    double tick;
    Date date;
  };
  for (const Case c : {Case{midnight + 20, ymd(2024, 5, 1)}, Case{midnight + 50, ymd(2024, 5, 2)}}) {
    app = App{};
    app.data_path = file.path();
    set_run(Phase::focus, TimerState{Run::running, c.tick + 1200, 0}, c.tick - 600);
    probe.last_input = c.tick - 40;
    EXPECT_EQ(tick_at_capturing(c.tick), kPausedAt40);
    EXPECT_EQ(app.auto_pause_date, c.date);
  }
}

TEST_F(TickTest, SwitchToIdleNeverCutsBeforeTheSpanStartNorAfterItsLastConfirmation) {
  struct Case {
    const char* what;
    OpenSpan open;          // relative to the tick
    std::vector<Span> spans;
    double idle_start;      // relative to the tick
  };
  const Date d = ymd(2024, 5, 1);
  const std::vector<Case> cases = {
      {"span began after the last input", {SpanKind::focus, -10, -0.1}, {}, -10},
      // Unconfirmed since long before the last input: the focus stretch ends at its last
      // confirmation, and the span step then starts the idle span afresh at the tick.
      {"span unconfirmed since before the last input",
       {SpanKind::focus, -600, -300},
       {{d, SpanKind::focus, 36000 - 600, 36000 - 300}},
       0},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now - 10);
    app.open_span = OpenSpan{c.open.kind, now + c.open.start, now + c.open.last_seen};
    probe.last_input = now - 40;
    EXPECT_EQ(tick_at_capturing(now), kPausedAt40) << c.what;
    EXPECT_EQ(app.data.spans, c.spans) << c.what;
    EXPECT_EQ(app.session_idle_secs, 0) << c.what;
    EXPECT_EQ(app.open_span.kind, SpanKind::idle) << c.what;
    EXPECT_EQ(app.open_span.start, now + c.idle_start) << c.what;
  }
}

TEST_F(TickTest, OnlyAnAutomaticPauseFromAnEarlierDateIsStartedOver) {
  struct Case {
    const char* what;
    nk::Run run;
    bool auto_paused;
    std::optional<Date> pause_date;
    std::uint32_t idle_pause_secs;
    double idle;
    bool starts_over;
  };
  const Date today = ymd(2024, 5, 1);
  const Date yesterday = ymd(2024, 4, 30);
  const std::vector<Case> cases = {
      {"automatic pause from yesterday", Run::paused, true, yesterday, 40, 1000, true},
      {"also with the automatic pause turned off", Run::paused, true, yesterday, 0, 1000, true},
      {"also when input is back", Run::paused, true, yesterday, 40, 0, true},
      {"automatic pause from today", Run::paused, true, today, 40, 1000, false},
      {"no pause date", Run::paused, true, std::nullopt, 40, 1000, false},
      {"the user's pause", Run::paused, false, yesterday, 40, 1000, false},
      {"resumed yesterday, running today", Run::running, false, yesterday, 40, 0.5, false},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = c.idle_pause_secs;
    app.engine.streak = 2;
    set_run(Phase::focus, TimerState{c.run, now + 600, 600}, now - 100);
    app.auto_paused = c.auto_paused;
    app.auto_pause_date = c.pause_date;
    probe.last_input = now - c.idle;
    EXPECT_EQ(tick_at_capturing(now), c.starts_over ? kOutlived : "") << c.what;
    EXPECT_EQ(app.engine.run_state.run, c.starts_over ? Run::idle : c.run) << c.what;
    EXPECT_EQ(app.engine.streak, c.starts_over ? 0u : 2u) << c.what;
    EXPECT_EQ(app.auto_pause_date, c.starts_over ? std::nullopt : c.pause_date) << c.what;
  }
}

TEST_F(TickTest, PauseThatOutlivedItsDayStartsOverWithTheSpanClosedAtMidnight) {
  struct Case {
    const char* what;
    double last_seen;
    double tick;
    std::uint32_t idle_end;
  };
  const double midnight = utc_instant(2024, 5, 2, 0, 0);
  const std::vector<Case> cases = {
      {"first tick of the new day", midnight - 0.1, midnight + 0.05, 86399},
      {"machine woke the next morning", midnight - 300, midnight + 8 * 3600, 86100},
      {"confirmed past midnight", midnight + 30, midnight + 40, 86400},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    now = midnight - 600;
    auto_pause(700, ymd(2024, 5, 1));
    app.engine.streak = 3;
    app.focus_started = DateTime{static_cast<std::int64_t>(now) - 900, 0, 0};
    app.session_apps = {{"Editor", 300}};
    app.session_idle_secs = 12;
    app.pending_samples = {{ymd(2024, 5, 1), "Editor", "", 1}};
    app.open_span = OpenSpan{SpanKind::idle, now, c.last_seen};
    probe.last_input = now;

    TickEffects effects;
    EXPECT_EQ(tick_at_capturing(c.tick, &effects), kOutlived) << c.what;
    EXPECT_TRUE(effects.refresh_status) << c.what;
    EXPECT_EQ(app.engine.phase, Phase::focus) << c.what;
    EXPECT_EQ(app.engine.run_state.run, Run::idle) << c.what;
    EXPECT_EQ(app.engine.streak, 0u) << c.what;
    EXPECT_EQ(app.engine.running_since, midnight - 600 - 3600) << c.what;
    EXPECT_FALSE(app.auto_paused) << c.what;
    EXPECT_FALSE(app.auto_pause_date) << c.what;
    EXPECT_FALSE(app.focus_started) << c.what;
    EXPECT_TRUE(app.session_apps.empty()) << c.what;
    EXPECT_EQ(app.session_idle_secs, 0) << c.what;
    EXPECT_TRUE(app.pending_samples.empty()) << c.what;
    EXPECT_TRUE(app.data.usage.empty()) << c.what;
    EXPECT_EQ(app.data.spans,
              (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::idle, 85800, c.idle_end}}))
        << c.what;
    EXPECT_FALSE(app.open_span.kind) << c.what;
    EXPECT_EQ(load_data(file.path()).timer->state, (Saved{Phase::focus, Run::idle, 1500, 0}));

    EXPECT_EQ(tick_at_capturing(c.tick + 0.1), "") << c.what << ": the message comes once";
  }
}

// Havana moved its clocks at midnight in 2023: on 12 March from 00:00 to 01:00 (that midnight
// never happened) and on 5 November from 01:00 back to 00:00 (that midnight happened twice).
TEST_F(TickTest, OutlivedPauseAcrossAMidnightThatDidNotHappen) {
  test::ZoneGuard havana{"America/Havana"};
  now = utc_instant(2023, 3, 12, 4, 0);  // 11 March 23:00 CST
  auto_pause(700, ymd(2023, 3, 11));
  app.open_span = OpenSpan{SpanKind::idle, now, utc_instant(2023, 3, 12, 4, 59, 59)};
  probe.last_input = now;

  // 05:00 UTC is 01:00 CDT on 12 March.
  EXPECT_EQ(tick_at_capturing(utc_instant(2023, 3, 12, 5, 0, 0.05)), kOutlived);
  EXPECT_EQ(app.engine.run_state.run, Run::idle);
  // No midnight to close at: the span step ends it at this tick, in wall-clock seconds.
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2023, 3, 11), SpanKind::idle, 82800, 86400},
                                               {ymd(2023, 3, 12), SpanKind::idle, 0, 3600}}));
  EXPECT_FALSE(app.open_span.kind);
}

TEST_F(TickTest, OutlivedPauseClosesAtTheEarlierOfATwiceOccurringMidnight) {
  test::ZoneGuard havana{"America/Havana"};
  now = utc_instant(2023, 11, 5, 3, 0);  // 4 November 23:00 CDT
  auto_pause(700, ymd(2023, 11, 4));
  // Confirmed at 00:30 CDT, between the two midnights (04:00 and 05:00 UTC).
  app.open_span = OpenSpan{SpanKind::idle, now, utc_instant(2023, 11, 5, 4, 30)};
  probe.last_input = now;

  EXPECT_EQ(tick_at_capturing(utc_instant(2023, 11, 5, 5, 30)), kOutlived);
  EXPECT_EQ(app.data.spans,
            (std::vector<Span>{{ymd(2023, 11, 4), SpanKind::idle, 82800, 86400}}));
  EXPECT_FALSE(app.open_span.kind);
}

// --- usage sampling -------------------------------------------------------------------------------

TEST_F(TickTest, SamplesCountGapsFromOneToFiveSeconds) {
  struct Case {
    double last_sample_ago;  // 0 means the clock is stopped
    double counted;          // 0: no sample
    double clock_after_ago;
  };
  const std::vector<Case> cases = {
      {0, 0, 0}, {0.5, 0, 0.5}, {1, 1, 0}, {5, 5, 0}, {5.5, 0, 0},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    set_run(Phase::focus, TimerState{Run::running, now + 600, 0}, now - 100);
    app.last_sample_at = c.last_sample_ago == 0 ? 0 : now - c.last_sample_ago;
    tick_at(now);
    EXPECT_EQ(app.last_sample_at, now - c.clock_after_ago) << c.last_sample_ago;
    if (c.counted == 0) {
      EXPECT_TRUE(app.data.usage.empty()) << c.last_sample_ago;
    } else {
      EXPECT_EQ(app.data.usage, (std::vector<Usage>{{ymd(2024, 5, 1), "Editor", "", c.counted}}));
      EXPECT_EQ(app.session_apps, (std::vector<AppTime>{{"Editor", c.counted}}));
    }
  }
}

TEST_F(TickTest, TicksATenthApartGiveOneSampleOfAboutASecondEachSecond) {
  set_run(Phase::focus, TimerState{Run::running, now + 600, 0}, now);
  const double start = now;
  for (int i = 0; i <= 100; ++i) {
    probe.last_input = start + i * 0.1;
    tick_at(start + i * 0.1);
  }
  const int samples = probe.front_queries;
  EXPECT_GE(samples, 9);
  EXPECT_LE(samples, 10);
  ASSERT_EQ(app.data.usage.size(), 1u);
  const double per_sample = app.data.usage[0].secs / samples;
  EXPECT_GE(per_sample, 1.0);
  EXPECT_LT(per_sample, 1.1);
}

TEST_F(TickTest, SampleNamesTheApplicationAndItsCleanedWindowTitle) {
  struct Case {
    const char* what;
    std::optional<FrontApp> front;
    double idle;
    const char* app;
    const char* title;
    int window_queries;
  };
  const std::vector<Case> cases = {
      {"another program", FrontApp{100, "Preview"}, 0, "Preview", "Report.pdf", 1},
      {"no name", FrontApp{100, std::nullopt}, 0, "?", "Report.pdf - Preview", 1},
      {"no frontmost application", std::nullopt, 0, "?", "", 0},
      {"this program", FrontApp{7, "Nuvelara Kwint Beta"}, 0, "Nuvelara Kwint", "", 0},
      {"no input for over 120 s", FrontApp{100, "Preview"}, 130, "Нет активности", "", 0},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = 0;  // nothing held, no pause
    set_run(Phase::focus, TimerState{Run::running, now + 600, 0}, now - 100);
    app.last_sample_at = now - 1;
    probe = test::FakeProbe{};
    probe.front = c.front;
    probe.windows = {{100, 0, "Report.pdf - Preview"}};
    probe.last_input = now - c.idle;
    tick_at(now);
    EXPECT_EQ(app.data.usage, (std::vector<Usage>{{ymd(2024, 5, 1), c.app, c.title, 1}})) << c.what;
    EXPECT_EQ(app.session_apps, (std::vector<AppTime>{{c.app, 1}})) << c.what;
    EXPECT_EQ(probe.window_queries, c.window_queries) << c.what;
  }
}

TEST_F(TickTest, SampleIsHeldAfterTwoIdleSecondsAndSavesEitherWay) {
  struct Case {
    std::uint32_t idle_pause_secs;
    double idle;
    const char* app;
    bool held;
  };
  const std::vector<Case> cases = {
      {40, 1.99, "Editor", false},  {40, 2, "Editor", true},
      {40, 3, "Editor", true},      {0, 3, "Editor", false},
      {300, 120, "Editor", true},   {300, 120.5, "Нет активности", true},
      {0, 120.5, "Нет активности", false},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    file.remove();
    app.data.settings.idle_pause_secs = c.idle_pause_secs;
    set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now - 100);
    app.last_sample_at = now - 1;
    probe.last_input = now - c.idle;
    tick_at(now);
    const std::vector<Usage> sample{{ymd(2024, 5, 1), c.app, "", 1}};
    EXPECT_EQ(app.pending_samples, c.held ? sample : std::vector<Usage>{}) << c.idle;
    EXPECT_EQ(app.data.usage, c.held ? std::vector<Usage>{} : sample) << c.idle;
    // The periodic save comes with every sample, held or committed.
    EXPECT_EQ(app.last_save_at, now) << c.idle;
    EXPECT_TRUE(file.exists()) << c.idle;
  }
}

TEST_F(TickTest, SamplingStopsOutsideARunningFocusIntervalAndCommitsWhatWasHeld) {
  struct Case {
    const char* what;
    Phase phase;
    nk::Run run;
  };
  const std::vector<Case> cases = {
      {"running break", Phase::short_break, Run::running},
      {"idle focus phase", Phase::focus, Run::idle},
      {"user's pause", Phase::focus, Run::paused},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    set_run(c.phase, TimerState{c.run, now + 200, 200}, now - 100);
    app.last_sample_at = now - 1;
    app.pending_samples = {{ymd(2024, 5, 1), "Mail", "Inbox", 1}};
    tick_at(now);
    EXPECT_EQ(app.last_sample_at, 0) << c.what;
    EXPECT_TRUE(app.pending_samples.empty()) << c.what;
    EXPECT_EQ(app.data.usage, (std::vector<Usage>{{ymd(2024, 5, 1), "Mail", "Inbox", 1}})) << c.what;
    EXPECT_EQ(app.session_apps, (std::vector<AppTime>{{"Mail", 1}})) << c.what;
    EXPECT_EQ(probe.front_queries, 0) << c.what;
  }
}

TEST_F(TickTest, HeldSamplesAreCommittedOnInputOrWhenTheUserPausesAndDroppedByTheAutoPause) {
  enum class Then { input, user_pause, auto_pause };
  for (const Then then : {Then::input, Then::user_pause, Then::auto_pause}) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = 300;
    set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now - 100);
    app.last_sample_at = now - 1;
    probe.last_input = now - 130;  // counts as no activity, held since input was 2 s or more ago
    tick_at(now);
    ASSERT_EQ(app.pending_samples,
              (std::vector<Usage>{{ymd(2024, 5, 1), "Нет активности", "", 1}}));
    ASSERT_TRUE(app.data.usage.empty());

    const double next = now + 1;
    switch (then) {
      case Then::input:
        probe.last_input = next;
        break;
      case Then::user_pause:
        app.engine.run_state = TimerState{Run::paused, 0, 600};
        break;
      case Then::auto_pause:
        probe.last_input = next - 300;
        break;
    }
    tick_at_capturing(next);
    EXPECT_TRUE(app.pending_samples.empty());
    const Date d = ymd(2024, 5, 1);
    switch (then) {
      case Then::input:
        EXPECT_EQ(app.data.usage,
                  (std::vector<Usage>{{d, "Нет активности", "", 1}, {d, "Editor", "", 1}}));
        EXPECT_EQ(app.session_apps, (std::vector<AppTime>{{"Нет активности", 1}, {"Editor", 1}}));
        break;
      case Then::user_pause:
        EXPECT_EQ(app.data.usage, (std::vector<Usage>{{d, "Нет активности", "", 1}}));
        EXPECT_EQ(app.last_sample_at, 0);
        break;
      case Then::auto_pause:
        EXPECT_TRUE(app.data.usage.empty());
        EXPECT_TRUE(app.session_apps.empty());
        break;
    }
  }
}

TEST_F(TickTest, SamplingSavesAtMostOnceAMinute) {
  set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now);
  const double start = now;
  tick_at(start);  // starts the sampling clock
  EXPECT_FALSE(file.exists());
  tick_at(start + 1);
  EXPECT_TRUE(file.exists()) << "first sample: the last save was long ago";
  EXPECT_EQ(app.last_save_at, start + 1);
  for (int i = 2; i <= 61; ++i) {
    probe.last_input = start + i;
    tick_at(start + i);
  }
  EXPECT_EQ(app.last_save_at, start + 1) << "60 s is not more than 60 s";
  probe.last_input = start + 62;
  tick_at(start + 62);
  EXPECT_EQ(app.last_save_at, start + 62);
}

// --- phase ends -----------------------------------------------------------------------------------

TEST_F(TickTest, FocusEndRecordsSpanAndHistoryThenChimesAndRefreshesForTheWindow) {
  const double end = utc_instant(2024, 5, 1, 12, 0);
  now = end - 30;
  set_run(Phase::focus, TimerState{Run::running, end, 0}, end - 1500);
  app.focus_started = DateTime{static_cast<std::int64_t>(end) - 1500, 0, 0};
  app.session_apps = {{"Editor", 1300}, {"Mail", 170}};
  app.session_idle_secs = 20.4;
  app.pending_samples = {{ymd(2024, 5, 1), "Mail", "Inbox", 1.5}};
  app.open_span = OpenSpan{SpanKind::focus, end - 30, end - 0.05};
  app.data.settings.idle_pause_secs = 0;

  const TickEffects effects = tick_at(end + 0.05);
  EXPECT_EQ(effects.chime, Sound::focus_end);
  EXPECT_TRUE(effects.refresh_status);
  EXPECT_EQ(app.engine.streak, 1u);
  EXPECT_EQ(app.engine.phase, Phase::short_break);
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::running, end + 0.05 + 300, 0}));
  EXPECT_EQ(app.engine.running_since, end + 0.05);
  const Record expected{ymd(2024, 5, 1), "11:35", "12:00", 25, {{"Editor", 1300}, {"Mail", 172}}, 20};
  ASSERT_EQ(app.data.history, std::vector<Record>{expected});
  EXPECT_FALSE(app.focus_started);
  EXPECT_TRUE(app.session_apps.empty());
  EXPECT_EQ(app.session_idle_secs, 0);
  EXPECT_TRUE(app.pending_samples.empty());
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::focus, 43170, 43200}}));
  EXPECT_EQ(app.open_span.kind, SpanKind::brk);
  EXPECT_EQ(app.phase_ended_at, end + 0.05);
  const Data saved = load_data(file.path());
  EXPECT_EQ(saved.history, app.data.history);
  EXPECT_EQ(saved.spans, app.data.spans);

  // The status item refreshes on every tick of the next 2.8 s, then only when its text changes.
  EXPECT_TRUE(tick_at(end + 0.15).refresh_status);
  EXPECT_TRUE(tick_at(end + 2.75).refresh_status);
  EXPECT_TRUE(app.phase_ended_at);
  EXPECT_FALSE(tick_at(end + 2.9).refresh_status);
  EXPECT_FALSE(app.phase_ended_at);
  EXPECT_TRUE(tick_at(end + 3.05).refresh_status);  // 297 s left: the text changes
  EXPECT_EQ(effects.chime, Sound::focus_end);
}

TEST_F(TickTest, BreakAfterAFocusIntervalFollowsTheStreak) {
  struct Case {
    std::uint32_t long_every;
    std::uint32_t streak;
    Phase next;
  };
  const std::vector<Case> cases = {
      {4, 3, Phase::long_break}, {4, 0, Phase::short_break}, {4, 7, Phase::long_break},
      {3, 3, Phase::short_break}, {1, 0, Phase::long_break},  {0, 5, Phase::long_break},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.engine.durations.long_every = c.long_every;
    app.engine.streak = c.streak;
    set_run(Phase::focus, TimerState{Run::running, now, 0}, now - 1500);
    tick_at(now);
    EXPECT_EQ(app.engine.phase, c.next) << c.long_every << " " << c.streak;
    EXPECT_EQ(app.engine.streak, c.streak + 1);
  }
}

TEST_F(TickTest, BreakThatEndedWhileAsleepStartsOneFullFocusInterval) {
  set_run(Phase::long_break, TimerState{Run::running, now - 3000, 0}, now - 3900);
  app.session_apps = {{"Editor", 5}};
  const TickEffects effects = tick_at(now);
  EXPECT_EQ(effects.chime, Sound::break_end);
  EXPECT_EQ(app.engine.phase, Phase::focus);
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::running, now + 1500, 0}));
  EXPECT_EQ(app.engine.streak, 0u);
  EXPECT_EQ(app.focus_started, local_date_time(now));
  EXPECT_TRUE(app.session_apps.empty());
  EXPECT_TRUE(app.data.history.empty());
  EXPECT_TRUE(file.exists());
}

TEST_F(TickTest, FocusThatEndedWhileAsleepIsPausedInsteadWhenTheAutoPauseIsOn) {
  set_run(Phase::focus, TimerState{Run::running, now - 600, 0}, now - 2100);
  probe.last_input = now - 1200;
  TickEffects effects;
  EXPECT_EQ(tick_at_capturing(now, &effects), "nuvelara-kwint: idle 1200s, focus paused\n");
  EXPECT_EQ(effects.chime, Sound::none);
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::paused, 0, 600}));
  EXPECT_TRUE(app.data.history.empty());
}

// --- spans ----------------------------------------------------------------------------------------

TEST_F(TickTest, SpanOpenForThreeMinutesIsCheckpointedIntoOneSpan) {
  app.data.settings.idle_pause_secs = 0;
  set_run(Phase::focus, TimerState{Run::running, now + 1500, 0}, now);
  const double start = now;
  for (int i = 0; i <= 1800; ++i) tick_at(start + i * 0.1);
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::focus, 36000, 36180}}));
  EXPECT_EQ(load_data(file.path()).spans, app.data.spans);
}

TEST_F(TickTest, SpanUnconfirmedForOverFiveSecondsEndsAtItsLastConfirmation) {
  set_run(Phase::focus, TimerState{Run::running, now + 1500, 0}, now - 100);
  app.open_span = OpenSpan{SpanKind::focus, now - 40, now - 5.5};
  tick_at(now);
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::focus, 35960, 35994}}));
  EXPECT_EQ(app.open_span.kind, SpanKind::focus);  // a new one, also of the same kind
  EXPECT_EQ(app.open_span.start, now);
}

TEST_F(TickTest, SpanConfirmedFiveSecondsAgoGoesOn) {
  set_run(Phase::focus, TimerState{Run::running, now + 1500, 0}, now - 100);
  app.open_span = OpenSpan{SpanKind::focus, now - 40, now - 5};
  tick_at(now);
  EXPECT_TRUE(app.data.spans.empty());
  EXPECT_EQ(app.open_span.kind, SpanKind::focus);
  EXPECT_EQ(app.open_span.start, now - 40);
  EXPECT_EQ(app.open_span.last_seen, now);
}

TEST_F(TickTest, UserPauseAndResetCloseTheSpan) {
  set_run(Phase::short_break, TimerState{Run::paused, 0, 100}, now - 100);
  app.open_span = OpenSpan{SpanKind::brk, now - 20, now - 0.1};
  tick_at(now);
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::brk, 35980, 36000}}));
  EXPECT_FALSE(app.open_span.kind);
  EXPECT_EQ(app.open_span.start, 0);
  EXPECT_EQ(app.open_span.last_seen, now);
}

// --- a wall clock set back ------------------------------------------------------------------------

// One timer on a real timeline whose wall clock reads `back` seconds behind real time from the jump
// on (a negative `back` sets it forward). Idle time follows real time, as the platform's does.
struct ClockedTimer {
  test::ScratchFile file;
  test::FakeProbe probe;
  App app;
  double jump_at = 0;  // real instant; 0: the clock is never moved
  double back = 0;
  bool input_goes_on = true;
  double last_input = 0;  // real instant
  int refreshes = 0;

  ClockedTimer() { app.data_path = file.path(); }
  double wall(double real) const { return jump_at != 0 && real >= jump_at ? real - back : real; }
  void tick(double real) {
    if (input_goes_on) last_input = real;
    const double w = wall(real);
    probe.now = w;
    probe.last_input = w - (real - last_input);
    refreshes += tick_state(app, w, probe).refresh_status ? 1 : 0;
  }
  void toggle(double real) {
    const double w = wall(real);
    toggle_timer(app, w, local_date_time(w));
  }
  double remaining(double real) const { return remaining_secs(app.engine, wall(real)); }
};

// The same story told twice in lockstep, once with the clock moved, ticking every 0.1 s.
struct ClockStory {
  double t0;
  ClockedTimer plain;
  ClockedTimer moved;
  int k = 0;
  // How far the moved timer's remaining time ran from the plain one's, over all ticks.
  double most_ahead = 0;
  double most_behind = 0;

  ClockStory(double t0_, double jump_after, double back) : t0(t0_) {
    plain.last_input = moved.last_input = t0;
    moved.jump_at = t0 + jump_after;
    moved.back = back;
  }
  double real() const { return t0 + k * 0.1; }
  // Every tick up to and including `secs` after the start.
  void ticks_to(double secs) {
    for (; k <= static_cast<int>(std::floor(secs * 10 + 1e-9)); ++k) {
      plain.tick(real());
      moved.tick(real());
      const double ahead = moved.remaining(real()) - plain.remaining(real());
      most_ahead = std::max(most_ahead, ahead);
      most_behind = std::max(most_behind, -ahead);
    }
  }
  void toggle_at(double secs) {
    ticks_to(secs);
    plain.toggle(t0 + secs);
    moved.toggle(t0 + secs);
  }
  void input(bool goes_on) { plain.input_goes_on = moved.input_goes_on = goes_on; }
  void both(void (*f)(App&)) {
    f(plain.app);
    f(moved.app);
  }
};

double span_secs(const std::vector<Span>& spans, SpanKind kind) {
  double sum = 0;
  for (const Span& s : spans) sum += s.kind == kind ? s.end - s.start : 0;
  return sum;
}

double usage_secs(const std::vector<Usage>& usage) {
  double sum = 0;
  for (const Usage& u : usage) sum += u.secs;
  return sum;
}

struct ClockStoryCase {
  const char* what;
  double jump_after;     // seconds after the story's start
  void (*play)(ClockStory&);
  double end;            // seconds after the start at which the story stops
  double remaining;      // at the end, without the jump
  double focus, idle, brk;  // seconds in the timeline, without the jump
};

const ClockStoryCase kClockStories[] = {
    {"focus runs", 6.05,
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(30);
     },
     30, 1470.05, 30, 0, 0},
    {"paused by the user", 8.05,
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(5);
       s.toggle_at(5.05);
       s.ticks_to(12);
       s.toggle_at(12.05);
       s.ticks_to(30);
     },
     30, 1477.05, 23, 0, 0},
    {"paused automatically", 42.05,
     [](ClockStory& s) {
       s.input(false);
       s.toggle_at(0.05);
       s.ticks_to(50);
       s.input(true);
       s.ticks_to(70);
     },
     70, 1480.1, 20, 50, 0},
    {"paused automatically just after the jump", 6.05,
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(2);
       s.input(false);
       s.ticks_to(45);
     },
     45, 1498.05, 2, 43, 0},
    {"a phase just ended", 61.05,
     [](ClockStory& s) {
       s.both([](App& a) { a.engine.durations.focus_min = 1; });
       s.toggle_at(0.05);
       s.ticks_to(80);
     },
     80, 280.1, 60, 0, 20},
};

// A clock set back while the timer runs changes nothing the user sees or keeps: the remaining time,
// the status refreshes, the usage and the timeline go on as if no time had passed during the jump.
TEST_F(TickTest, ClockSetBackChangesNeitherTheTimerNorWhatIsRecorded) {
  for (const double back : {1.0, 3600.0, 86400.0}) {
    for (const ClockStoryCase& c : kClockStories) {
      const std::string what = std::string(c.what) + ", set back " + std::to_string(back) + " s";
      ClockStory s(now, c.jump_after, back);
      ::testing::internal::CaptureStderr();
      c.play(s);
      ::testing::internal::GetCapturedStderr();
      const double end = now + c.end;
      const App& p = s.plain.app;
      const App& m = s.moved.app;

      EXPECT_NEAR(s.plain.remaining(end), c.remaining, 0.15) << what;
      // The moved timer loses at most the tick during which the clock moved.
      EXPECT_LE(s.most_ahead, 0.1 + 1e-6) << what;
      EXPECT_LE(s.most_behind, 1e-6) << what;
      EXPECT_EQ(m.engine.phase, p.engine.phase) << what;
      EXPECT_EQ(m.engine.run_state.run, p.engine.run_state.run) << what;
      EXPECT_EQ(m.engine.streak, p.engine.streak) << what;
      EXPECT_EQ(m.auto_paused, p.auto_paused) << what;
      EXPECT_EQ(m.data.history.size(), p.data.history.size()) << what;
      EXPECT_NEAR(s.moved.refreshes, s.plain.refreshes, 1) << what;
      EXPECT_NEAR(usage_secs(m.data.usage), usage_secs(p.data.usage), 1.1) << what;
      EXPECT_NEAR(m.session_idle_secs, p.session_idle_secs, 1) << what;
      if (p.auto_pause_date) {
        // The pause date keeps its distance from today.
        const int days = days_between(local_from_unix_secs(end).date,
                                      local_from_unix_secs(s.moved.wall(end)).date);
        EXPECT_EQ(m.auto_pause_date, add_days(*p.auto_pause_date, days)) << what;
      }

      // What shutdown keeps: the open span closed, then the data file.
      close_open_span(s.plain.app, end, end);
      close_open_span(s.moved.app, s.moved.wall(end), s.moved.wall(end));
      for (const SpanKind kind : {SpanKind::focus, SpanKind::idle, SpanKind::brk}) {
        const double expected = kind == SpanKind::focus ? c.focus : kind == SpanKind::idle ? c.idle : c.brk;
        EXPECT_NEAR(span_secs(p.data.spans, kind), expected, 1) << what << " kind " << int(kind);
        EXPECT_NEAR(span_secs(m.data.spans, kind), span_secs(p.data.spans, kind), 1)
            << what << " kind " << int(kind);
      }
      const Data saved = load_data(s.moved.file.path(), s.moved.wall(end));
      EXPECT_EQ(saved.spans, m.data.spans) << what;
      ASSERT_TRUE(saved.timer) << what;
      EXPECT_NEAR(saved.timer->state.remaining, load_data(s.plain.file.path(), end).timer->state.remaining, 0.15)
          << what;
    }
  }
}

// A clock set forward is taken as it is, as after sleep: the time is gone from the timer and the
// sampling and the span leave the gap out.
TEST_F(TickTest, ClockSetForwardIsTakenAsTimeThatPassed) {
  {
    ClockStory s(now, 6.05, -10);
    s.toggle_at(0.05);
    s.ticks_to(30);
    const double end = now + 30;
    EXPECT_NEAR(s.moved.remaining(end), s.plain.remaining(end) - 10, 1e-6);
    EXPECT_NEAR(usage_secs(s.moved.app.data.usage), usage_secs(s.plain.app.data.usage) - 1, 0.15);
    close_open_span(s.moved.app, s.moved.wall(end), s.moved.wall(end));
    // The focus span ended at its last confirmation before the gap; a new one began after it.
    EXPECT_EQ(s.moved.app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::focus, 36000, 36006},
                                                         {ymd(2024, 5, 1), SpanKind::focus, 36016, 36040}}));
  }
  {
    ClockStory s(now, 6.05, -3600);
    s.toggle_at(0.05);
    s.ticks_to(30);
    const App& m = s.moved.app;
    EXPECT_EQ(m.engine.phase, Phase::short_break);
    EXPECT_EQ(m.engine.streak, 1u);
    ASSERT_EQ(m.data.history.size(), 1u);
    EXPECT_EQ(m.data.history[0].end, "11:00");
    EXPECT_NEAR(s.moved.remaining(now + 30), 300 - 23.9, 1e-6);
  }
}

// The second line of defence: a phase never has more than its length left, also when the durations
// were lowered while it ran.
TEST_F(TickTest, RunningPhaseNeverHasMoreLeftThanItWasGiven) {
  app.data.settings.idle_pause_secs = 0;
  // Lowered durations leave a running phase's end where it was.
  set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now - 300);
  app.engine.durations.focus_min = 5;
  EXPECT_TRUE(tick_at(now).refresh_status);
  EXPECT_EQ(app.status_text, "20:00");
  EXPECT_EQ(app.engine.run_state.end, now + 1200);

  // A clock that reads earlier than the run began, by a step no earlier tick saw: the run keeps
  // what it was given, and its end and start move back with the clock.
  app = App{};
  app.data_path = file.path();
  app.data.settings.idle_pause_secs = 0;
  const double began = now;
  set_run(Phase::focus, TimerState{Run::running, began + 1500, 0}, began);
  tick_at(began - 3600);
  EXPECT_EQ(app.status_text, "25:00");
  EXPECT_EQ(app.engine.run_state.end, began - 3600 + 1500);
  EXPECT_EQ(app.engine.running_since, began - 3600);
  tick_at(began - 3599);
  EXPECT_EQ(app.status_text, "24:59");
}

// --- refresh and day change -----------------------------------------------------------------------

TEST_F(TickTest, RefreshOnlyWhenTheTextChanges) {
  const double start = now;
  set_run(Phase::focus, TimerState{Run::running, start + 65, 0}, start);
  app.data.settings.idle_pause_secs = 0;
  EXPECT_TRUE(tick_at(start).refresh_status);
  EXPECT_EQ(app.status_text, "1:05");
  EXPECT_FALSE(tick_at(start + 0.1).refresh_status);
  EXPECT_FALSE(tick_at(start + 0.9).refresh_status);
  EXPECT_TRUE(tick_at(start + 1.0).refresh_status);
  EXPECT_EQ(app.status_text, "1:04");
}

// The window is 2.6 + 0.2 s as computed in doubles, a hair over 2.8 s. Near the epoch two
// instants 2.8 s apart can be written exactly.
TEST_F(TickTest, RefreshWindowEndsJustAfterTwoPointEightSeconds) {
  struct Case {
    double since_end;
    bool in_window;
  };
  const double after = std::nextafter(2.8, 3.0);
  ASSERT_EQ(after, 2.6 + 0.2);
  for (const Case c : {Case{2.8, true}, Case{after, false}}) {
    app = App{};
    app.data_path = file.path();
    app.status_text = "25:00";  // idle focus phase: the text stays
    app.phase_ended_at = 1.0;
    const double t = 1.0 + c.since_end;
    ASSERT_EQ(t - 1.0, c.since_end);
    EXPECT_EQ(tick_at(t).refresh_status, c.in_window) << c.since_end;
    EXPECT_EQ(app.phase_ended_at.has_value(), c.in_window) << c.since_end;
  }
}

TEST_F(TickTest, LocalDateChangeIsReportedOnceAndNotOnTheFirstTick) {
  const double midnight = utc_instant(2024, 5, 2, 0, 0);
  EXPECT_FALSE(tick_at(midnight - 0.2).date_changed);
  EXPECT_FALSE(tick_at(midnight - 0.1).date_changed);
  EXPECT_TRUE(tick_at(midnight).date_changed);
  EXPECT_FALSE(tick_at(midnight + 0.1).date_changed);
  EXPECT_EQ(*LAST_DAY.borrow(), ymd(2024, 5, 2));
}

}  // namespace
}  // namespace nk
