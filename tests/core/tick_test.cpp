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
  const Date today = ymd(2024, 5, 1);
  // Where that day ends.
  const double day_end = utc_instant(2024, 5, 2, 0, 0);

  void SetUp() override {
    app.data_path = file.path();
    test::forget_last_day();
    probe.now = now;
    probe.last_input = now;
  }

  TickEffects tick_at(double t) {
    now = t;
    probe.now = t;
    return tick(app, test::clocks_at(t), probe);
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
    EXPECT_EQ(app.auto_pause_date, today) << c.what;
    EXPECT_EQ(auto_pause_day_end(app), day_end) << c.what;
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
  ASSERT_TRUE(skip_break(app, test::clocks_at(now)));
  tick_at(now + 0.1);
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::brk, 36000 - 120, 36000}}));
  EXPECT_EQ(app.session_idle_secs, 0);
  EXPECT_EQ(load_data(file.path()).timer->session_idle_secs, 0);

  // An idle span in the same focus interval does count.
  app.open_span = OpenSpan{SpanKind::idle, now - 30, now - 0.1};
  app.engine.run_state = TimerState{Run::paused, 0, 1400};
  app.auto_paused = true;
  app.auto_pause_date = today;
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
    auto_pause(1240, today);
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
    EXPECT_EQ(app.auto_pause_date, today);  // stays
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
    app.auto_pause_date = today;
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

// The pause's day is the day of the last input, so a pause whose idleness began before midnight
// belongs to the day before, even when the threshold is reached after midnight.
TEST_F(TickTest, AutomaticPauseDayIsTheDayOfTheLastInput) {
  const double midnight = utc_instant(2024, 5, 2, 0, 0);
  struct Case {
    double tick;
    Date date;
    double day_end;
  };
  for (const Case c : {Case{midnight + 20, today, midnight}, Case{midnight + 50, ymd(2024, 5, 2), midnight + 86400}}) {
    app = App{};
    app.data_path = file.path();
    set_run(Phase::focus, TimerState{Run::running, c.tick + 1200, 0}, c.tick - 600);
    probe.last_input = c.tick - 40;
    EXPECT_EQ(tick_at_capturing(c.tick), kPausedAt40);
    EXPECT_EQ(app.auto_pause_date, c.date);
    EXPECT_EQ(auto_pause_day_end(app), c.day_end);
  }
}

// A change of zone during an automatic pause (the Mac travelled): the pause's date ends where the
// zone now in force begins a later date. West of the old zone that comes later, east of it sooner,
// and at once where that date is already over.
TEST_F(TickTest, AChangeOfZoneMovesTheEndOfThePausesDate) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    double last_input;            // UTC; the pause comes 40 s later, before the change
    std::optional<double> quiet;  // a tick in the new zone that leaves the pause alone
    double ends;                  // the first tick that ends it, at or after the end of the date
    double idle;                  // seconds of the pause recorded
  };
  const std::vector<Case> cases = {
      // 23:50 in Moscow, 22:50 in Berlin: Moscow's midnight (21:00 UTC) passes, Berlin's ends it.
      {"west", "Europe/Moscow", "Europe/Berlin", utc_instant(2024, 6, 15, 20, 50), utc_instant(2024, 6, 15, 21, 0, 1),
       utc_instant(2024, 6, 15, 22, 0, 0.05), 4200},
      // 22:50 in Berlin, 23:50 in Moscow: Moscow's midnight ends it, an hour before Berlin's.
      {"east", "Europe/Berlin", "Europe/Moscow", utc_instant(2024, 6, 15, 20, 50),
       utc_instant(2024, 6, 15, 20, 59, 58), utc_instant(2024, 6, 15, 21, 0, 0.05), 600},
      // 23:00 on 15 June in Kiritimati is 23:00 on 14 June in Honolulu: the 15th lasts a day more.
      {"west across the date line", "Pacific/Kiritimati", "Pacific/Honolulu", utc_instant(2024, 6, 15, 9, 0),
       utc_instant(2024, 6, 15, 10, 0, 1), utc_instant(2024, 6, 16, 10, 0, 0.05), 25 * 3600},
      // 23:30 on 15 June in London is 01:30 on the 16th in Moscow: the pause's date is over there.
      {"east into the next date", "Europe/London", "Europe/Moscow", utc_instant(2024, 6, 15, 22, 30), std::nullopt,
       utc_instant(2024, 6, 15, 22, 30, 41), 0},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    // As the system does it (the fixture's guard puts UTC back).
    setenv("TZ", c.from, 1);
    tzset();
    now = c.last_input + 40;
    set_run(Phase::focus, TimerState{Run::running, now + 600, 0}, now - 100);
    app.open_span = OpenSpan{SpanKind::focus, c.last_input - 10, now - 0.1};
    probe.last_input = c.last_input;
    ASSERT_EQ(tick_at_capturing(now), kPausedAt40) << c.what;
    const std::size_t before = app.data.spans.size();
    setenv("TZ", c.to, 1);
    tzset();
    if (c.quiet) {
      app.open_span.last_seen = *c.quiet - 0.01;
      EXPECT_EQ(tick_at_capturing(*c.quiet), "") << c.what;
      EXPECT_TRUE(app.auto_paused) << c.what;
    }
    app.open_span.last_seen = c.ends - 0.01;
    EXPECT_EQ(tick_at_capturing(c.ends), kOutlived) << c.what;
    EXPECT_EQ(app.engine.run_state.run, Run::idle) << c.what;
    // The pause's span, up to the end of its date in the new zone.
    double idle = 0;
    for (std::size_t i = before; i < app.data.spans.size(); ++i) {
      EXPECT_EQ(app.data.spans[i].kind, SpanKind::idle) << c.what;
      idle += app.data.spans[i].end - app.data.spans[i].start;
    }
    EXPECT_EQ(idle, c.idle) << c.what;
    if (c.idle > 0) {
      EXPECT_EQ(app.data.spans.back().end, 86400u) << c.what;
    }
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

TEST_F(TickTest, OnlyAnAutomaticPausePastTheEndOfItsDayIsStartedOver) {
  struct Case {
    const char* what;
    nk::Run run;
    bool auto_paused;
    std::optional<Date> date;
    double tick;
    std::uint32_t idle_pause_secs;
    double idle;
    bool starts_over;
  };
  const Date yesterday = ymd(2024, 4, 30);
  const std::vector<Case> cases = {
      {"automatic pause from yesterday", Run::paused, true, yesterday, now, 40, 1000, true},
      {"also with the automatic pause turned off", Run::paused, true, yesterday, now, 0, 1000, true},
      {"also when input is back", Run::paused, true, yesterday, now, 40, 0, true},
      {"its day ends with this tick", Run::paused, true, today, day_end, 40, 1000, true},
      {"its day ends a tenth of a second later", Run::paused, true, today, day_end - 0.1, 40, 1000, false},
      {"automatic pause from today", Run::paused, true, today, now, 40, 1000, false},
      {"no pause date", Run::paused, true, std::nullopt, now, 40, 1000, false},
      {"the user's pause", Run::paused, false, yesterday, now, 40, 1000, false},
      {"resumed yesterday, running today", Run::running, false, yesterday, now, 40, 0.5, false},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = c.idle_pause_secs;
    app.engine.streak = 2;
    set_run(Phase::focus, TimerState{c.run, c.tick + 600, 600}, c.tick - 100);
    app.auto_paused = c.auto_paused;
    app.auto_pause_date = c.date;
    probe.last_input = c.tick - c.idle;
    EXPECT_EQ(tick_at_capturing(c.tick), c.starts_over ? kOutlived : "") << c.what;
    EXPECT_EQ(app.engine.run_state.run, c.starts_over ? Run::idle : c.run) << c.what;
    EXPECT_EQ(app.engine.streak, c.starts_over ? 0u : 2u) << c.what;
    EXPECT_EQ(app.auto_pause_date, c.starts_over ? std::nullopt : c.date) << c.what;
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
    auto_pause(700, today);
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

// Zones that move their clocks at midnight: the pause's day ends where its date is left for good,
// and its span is recorded up to there at most, in seconds that passed.
TEST_F(TickTest, OutlivedPauseWhereTheClockMovesAtMidnight) {
  struct Case {
    const char* what;
    const char* zone;
    double last_input;            // 23:00 local on the pause's day
    std::vector<double> confirmed;  // ticks with the pause confirmed just before each
    std::vector<Span> spans;
  };
  const std::vector<Case> cases = {
      // 12 March 2023 00:00 CST became 01:00 CDT (05:00 UTC): that midnight never happened.
      {"a midnight skipped", "America/Havana", utc_instant(2023, 3, 12, 4, 0),
       {utc_instant(2023, 3, 12, 5, 0, 0.05)},
       {{ymd(2023, 3, 11), SpanKind::focus, 82790, 82800}, {ymd(2023, 3, 11), SpanKind::idle, 82800, 86400}}},
      // 5 November 2023 01:00 CDT became 00:00 CST (05:00 UTC): 04:00 UTC began the new date.
      {"a midnight twice", "America/Havana", utc_instant(2023, 11, 5, 3, 0),
       {utc_instant(2023, 11, 5, 4, 0, 0.05)},
       {{ymd(2023, 11, 4), SpanKind::focus, 82790, 82800}, {ymd(2023, 11, 4), SpanKind::idle, 82800, 86400}}},
      // 18 February 2018 00:00 -02 became 17 February 23:00 -03 (02:00 UTC): the date came back for
      // an hour, which still belongs to the pause's day.
      {"the clock set back over midnight", "America/Sao_Paulo", utc_instant(2018, 2, 18, 1, 0),
       {utc_instant(2018, 2, 18, 2, 30), utc_instant(2018, 2, 18, 3, 0, 0.05)},
       {{ymd(2018, 2, 17), SpanKind::focus, 82790, 82800},
        {ymd(2018, 2, 17), SpanKind::idle, 82800, 86400},
        {ymd(2018, 2, 17), SpanKind::idle, 82800, 86400}}},
      // 30 December 2011 never happened in Samoa: 29 December 24:00 -10 was 31 December 00:00 +14.
      {"a day skipped", "Pacific/Apia", utc_instant(2011, 12, 30, 9, 0),
       {utc_instant(2011, 12, 30, 10, 0, 0.05)},
       {{ymd(2011, 12, 29), SpanKind::focus, 82790, 82800}, {ymd(2011, 12, 29), SpanKind::idle, 82800, 86400}}},
  };
  for (const Case& c : cases) {
    test::ZoneGuard zone{c.zone};
    app = App{};
    app.data_path = file.path();
    now = c.last_input + 40;
    set_run(Phase::focus, TimerState{Run::running, now + 600, 0}, now - 100);
    app.open_span = OpenSpan{SpanKind::focus, c.last_input - 10, now - 0.1};
    probe.last_input = c.last_input;
    ASSERT_EQ(tick_at_capturing(now), kPausedAt40) << c.what;
    for (std::size_t i = 0; i < c.confirmed.size(); ++i) {
      app.open_span.last_seen = c.confirmed[i] - 0.01;
      const bool last = i + 1 == c.confirmed.size();
      EXPECT_EQ(tick_at_capturing(c.confirmed[i]), last ? kOutlived : "") << c.what << ", tick " << i;
    }
    EXPECT_EQ(app.engine.run_state.run, Run::idle) << c.what;
    EXPECT_EQ(app.data.spans, c.spans) << c.what;
    EXPECT_FALSE(app.open_span.kind) << c.what;
  }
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

// --- a changed wall clock and sleep ---------------------------------------------------------------

// A clock that cannot be read from one real instant to another (not a number): the steady clock,
// or with `wall` the wall clock. With `back_by`, instead, the steady clock is set back by as much
// at `from` and runs on from there.
struct ClockFault {
  double from;
  double to;
  double back_by = 0;
  bool wall = false;
};

// One timer on a real timeline. Its steady clock follows real time from another origin, as the
// platform's does, but for its faults; its wall clock reads real time plus every change made to it
// so far. Idle time follows real time, as the platform's does.
struct ClockedTimer {
  test::ScratchFile file;
  test::FakeProbe probe;
  App app;
  std::vector<std::pair<double, double>> changes;  // real instant, seconds added to the wall clock
  std::vector<ClockFault> faults;                 // real instants
  bool input_goes_on = true;
  double last_input = 0;  // real instant
  int refreshes = 0;

  ClockedTimer() { app.data_path = file.path(); }
  double wall(double real) const {
    double w = real;
    for (const auto& [at, by] : changes) w += real >= at ? by : 0;
    return w;
  }
  ClockReading clocks(double real) const {
    ClockReading reading{wall(real), real - 1.7e9};
    for (const ClockFault& f : faults) {
      if (f.back_by != 0 && real >= f.from) reading.steady -= f.back_by;
      if (f.back_by == 0 && real >= f.from && real < f.to) (f.wall ? reading.wall : reading.steady) = std::nan("");
    }
    return reading;
  }
  void tick(double real) {
    if (input_goes_on) last_input = real;
    const double w = wall(real);
    probe.now = w;
    probe.last_input = w - (real - last_input);
    refreshes += tick_state(app, clocks(real), probe).refresh_status ? 1 : 0;
  }
  void toggle(double real) { toggle_timer(app, clocks(real)); }
  double remaining(double real) const { return remaining_secs(app.engine, wall(real)); }
};

// The same story told twice in lockstep, ticking every 0.1 s: once with the wall clock changed, and
// once by an unjumped twin. After every tick the two must show the same.
struct ClockStory {
  double t0;
  ClockedTimer plain;
  ClockedTimer moved;
  int k = 0;
  std::string first_difference;

  ClockStory(double t0_, std::vector<std::pair<double, double>> changes, std::vector<ClockFault> faults)
      : t0(t0_) {
    plain.last_input = moved.last_input = t0;
    for (auto& [at, by] : changes) moved.changes.emplace_back(t0 + at, by);
    for (ClockFault f : faults) {
      f.from += t0;
      f.to += t0;
      moved.faults.push_back(f);
    }
  }
  double real() const { return t0 + k * 0.1; }
  void compare() {
    if (!first_difference.empty()) return;
    const App& p = plain.app;
    const App& m = moved.app;
    std::string d;
    // Where the changed twin's wall clock cannot be read, only the program knows what it read instead.
    const bool wall_read = !std::isnan(moved.clocks(real()).wall);
    if (wall_read && std::abs(moved.remaining(real()) - plain.remaining(real())) > 1e-6)
      d = "remaining " + std::to_string(moved.remaining(real())) + " vs " + std::to_string(plain.remaining(real()));
    else if (m.engine.phase != p.engine.phase) d = "phase";
    else if (m.engine.run_state.run != p.engine.run_state.run) d = "run state";
    else if (m.engine.streak != p.engine.streak) d = "streak";
    else if (m.auto_paused != p.auto_paused) d = "automatic pause";
    else if (const auto m_end = auto_pause_day_end(m), p_end = auto_pause_day_end(p);
             m_end.has_value() != p_end.has_value() ||
             (m_end && std::abs(*m_end - (moved.wall(real()) - real()) - *p_end) > 0.1))
      d = "end of the pause's day";
    else if (std::abs(m.session_idle_secs - p.session_idle_secs) > 1) d = "idle seconds";
    if (!d.empty()) first_difference = d + " at " + std::to_string(k * 0.1) + " s";
  }
  // Every tick up to and including `secs` after the start.
  void ticks_to(double secs) {
    for (; k <= static_cast<int>(std::floor(secs * 10 + 1e-9)); ++k) {
      plain.tick(real());
      moved.tick(real());
      compare();
    }
  }
  void toggle_at(double secs) {
    ticks_to(secs);
    plain.toggle(t0 + secs);
    moved.toggle(t0 + secs);
    compare();
  }
  void input(bool goes_on) { plain.input_goes_on = moved.input_goes_on = goes_on; }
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
  double t0;
  std::vector<std::pair<double, double>> changes;  // seconds after the start, seconds added
  void (*setup)(App&);
  void (*play)(ClockStory&);
  double end;               // seconds after the start at which the story stops
  double remaining;         // at the end
  double focus, idle, brk;  // seconds in the timeline
  std::uint32_t streak;
  bool starts_over = false;  // the automatic pause outlives its day in both
  std::vector<ClockFault> faults = {};  // of the changed twin's clocks, seconds after the start
};

const double kMorning = test::utc_instant(2024, 5, 1, 10, 0);
const double kMidnight = test::utc_instant(2024, 5, 2, 0, 0);

void focus_runs(ClockStory& s) {
  s.toggle_at(0.05);
  s.ticks_to(30);
}

void pause_after_five_idle_seconds_with_a_streak_of_two(App& a) {
  a.data.settings.idle_pause_secs = 5;
  a.engine.streak = 2;
}

// The focus starts, and input stops a second later, until `Until` seconds after the start.
template <int Until>
void focus_then_away(ClockStory& s) {
  s.toggle_at(0.05);
  s.ticks_to(1);
  s.input(false);
  s.ticks_to(Until);
}

const ClockStoryCase kClockStories[] = {
    {"set back an hour, put right four seconds later", kMorning, {{4.05, -3600}, {8.05, 3600}},
     [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0, 0},
    {"set forward ten minutes, put back four seconds later", kMorning, {{4.05, 600}, {8.05, -600}},
     [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0, 0},
    {"set back a day and left so", kMorning, {{6.05, -86400}}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0, 0},
    {"set forward an hour and left so", kMorning, {{6.05, 3600}}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0,
     0},
    {"paused by the user between a set-back and its correction", kMorning, {{3.05, -3600}, {9.05, 3600}},
     [](App&) {},
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(5);
       s.toggle_at(5.05);
       s.ticks_to(12);
       s.toggle_at(12.05);
       s.ticks_to(30);
     },
     30, 1477.05, 23, 0, 0, 0},
    {"paused automatically between a set-forward and its correction", kMorning, {{42.05, 3600}, {48.05, -3600}},
     [](App&) {},
     [](ClockStory& s) {
       s.input(false);
       s.toggle_at(0.05);
       s.ticks_to(50);
       s.input(true);
       s.ticks_to(70);
     },
     70, 1480.1, 20, 50, 0, 0},
    {"a phase ending between a set-forward and its correction", kMorning, {{58.05, 3600}, {63.05, -3600}},
     [](App& a) { a.engine.durations.focus_min = 1; },
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(80);
     },
     80, 280.1, 60, 0, 20, 1},
    // An automatic pause begun after midnight; the clock goes back across midnight and the pause
    // is still of the day it began (the day it shows is not later than today), until input returns.
    {"set back across midnight during an automatic pause begun after midnight", kMidnight, {{55.05, -120}},
     pause_after_five_idle_seconds_with_a_streak_of_two,
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(1);
       s.input(false);
       s.ticks_to(125);
       s.input(true);
       s.ticks_to(140);
     },
     140, 1500 - 0.95 - 15, 16, 124, 0, 2},
    // The pause's day ends at an instant that moves with the clock: a change forward across
    // midnight and back leaves the pause, the streak and the focus start alone.
    {"set forward across midnight during an automatic pause, put back ten seconds later", kMidnight - 70,
     {{30.05, 3600}, {40.05, -3600}}, pause_after_five_idle_seconds_with_a_streak_of_two, focus_then_away<60>, 60,
     1500 - 0.95, 0.95, 59, 0, 2},
    // Real time still passes that midnight with the clock set forward.
    {"set forward across midnight during an automatic pause, then real midnight", kMidnight - 30,
     {{10.05, 3600}}, pause_after_five_idle_seconds_with_a_streak_of_two, focus_then_away<40>, 40, 1500, 0.95, 29,
     0, 0, true},
    // A steady reading that is missing takes the wall clock as it is and leaves the baseline to the
    // next good reading, which still shows a change made meanwhile.
    {"the steady clock unreadable for ten seconds", kMorning, {}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0,
     0, false, {{4.95, 14.95}}},
    {"the steady clock unreadable, the clock set back an hour just before it reads again", kMorning,
     {{4.92, -3600}}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0, 0, false, {{3.95, 4.95}}},
    {"the steady clock unreadable for good", kMorning, {}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0, 0, false,
     {{4.95, 1e10}}},
    // An unread wall clock reads as the steady clock carries it on, also at a span's checkpoint.
    {"the wall clock unreadable for a tenth of a second", kMorning, {}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0,
     0, false, {{4.95, 5.05, 0, true}}},
    {"the wall clock unreadable at the checkpoint, the clock set back an hour meanwhile", kMorning,
     {{60.02, -3600}}, [](App&) {},
     [](ClockStory& s) {
       s.toggle_at(0.05);
       s.ticks_to(70);
     },
     70, 1430.05, 70, 0, 0, 0, false, {{59.95, 60.35, 0, true}}},
    // Both unreadable at once measure nothing: time stands where it was followed last, never back
    // at an older baseline.
    {"both clocks unreadable for a tenth of a second", kMorning, {}, [](App&) {}, focus_runs, 30, 1470.05, 30, 0, 0,
     0, false, {{19.95, 20.05, 0, true}, {19.95, 20.05}}},
    // One that runs backwards starts a new baseline; a change after it still shows.
    {"the steady clock set back, then the clock set forward an hour", kMorning, {{10.05, 3600}}, [](App&) {},
     focus_runs, 30, 1470.05, 30, 0, 0, 0, false, {{4.95, 0, 1000}}},
};

// A changed wall clock changes nothing the user sees or keeps, whichever way it goes and however
// soon it is put right: the timer, the streak, the pause, the usage and the timeline go on tick by
// tick as the unjumped twin's do.
TEST_F(TickTest, ChangedWallClockChangesNothingTheTwinDoesNotSee) {
  for (const ClockStoryCase& c : kClockStories) {
    ClockStory s(c.t0, c.changes, c.faults);
    c.setup(s.plain.app);
    c.setup(s.moved.app);
    ::testing::internal::CaptureStderr();
    c.play(s);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const double end = c.t0 + c.end;
    const App& p = s.plain.app;
    const App& m = s.moved.app;

    EXPECT_EQ(s.first_difference, "") << c.what;
    EXPECT_EQ(printed.find(kOutlived) != std::string::npos, c.starts_over) << c.what;
    EXPECT_NEAR(s.plain.remaining(end), c.remaining, 0.15) << c.what;
    EXPECT_EQ(m.engine.streak, c.streak) << c.what;
    EXPECT_EQ(m.data.history.size(), p.data.history.size()) << c.what;
    // The focus start reads as the changed clock would have shown it.
    EXPECT_EQ(m.focus_started.has_value(), p.focus_started.has_value()) << c.what;
    if (m.focus_started && p.focus_started) {
      const double net = s.moved.wall(end) - end;
      EXPECT_EQ(m.focus_started->secs - p.focus_started->secs, static_cast<std::int64_t>(net)) << c.what;
      EXPECT_EQ(m.focus_started->nanos, p.focus_started->nanos) << c.what;
    }
    EXPECT_NEAR(s.moved.refreshes, s.plain.refreshes, 1) << c.what;
    EXPECT_NEAR(usage_secs(m.data.usage), usage_secs(p.data.usage), 1.1) << c.what;

    // What shutdown keeps: the open span closed, then the data file.
    close_open_span(s.plain.app, end, end);
    close_open_span(s.moved.app, s.moved.wall(end), s.moved.wall(end));
    for (const SpanKind kind : {SpanKind::focus, SpanKind::idle, SpanKind::brk}) {
      const double expected = kind == SpanKind::focus ? c.focus : kind == SpanKind::idle ? c.idle : c.brk;
      EXPECT_NEAR(span_secs(p.data.spans, kind), expected, 1) << c.what << " kind " << int(kind);
      EXPECT_NEAR(span_secs(m.data.spans, kind), span_secs(p.data.spans, kind), 1) << c.what << " kind " << int(kind);
    }
    const Data saved = load_data(s.moved.file.path(), s.moved.wall(end));
    EXPECT_EQ(saved.spans, m.data.spans) << c.what;
    EXPECT_TRUE(saved.timer) << c.what;
    if (saved.timer) {
      EXPECT_NEAR(saved.timer->state.remaining, load_data(s.plain.file.path(), end).timer->state.remaining, 1e-6)
          << c.what;
    }
  }
}

// Sleep moves both clocks alike: that is time that passed, and a phase ends over it. Only what the
// wall clock did beyond the steady clock is a change of the clock.
TEST_F(TickTest, SleepEndsThePhaseAndAChangedClockDoesNot) {
  struct Case {
    const char* what;
    Phase phase;
    double wall;    // seconds the wall clock advanced
    double steady;  // seconds the steady clock advanced
    Phase after;
    double remaining;
  };
  const Case cases[] = {
      {"focus, asleep an hour", Phase::focus, 3600, 3600, Phase::short_break, 300},
      {"break, asleep an hour", Phase::short_break, 3600, 3600, Phase::focus, 1500},
      {"focus, asleep an hour while the clock was set back as much", Phase::focus, 0, 3600, Phase::short_break, 300},
      {"focus, the clock set forward an hour", Phase::focus, 3600, 0.1, Phase::focus, 99.9},
      {"focus, the clock set back an hour", Phase::focus, -3600, 0.1, Phase::focus, 99.9},
  };
  for (const Case& c : cases) {
    app = App{};
    app.data_path = file.path();
    app.data.settings.idle_pause_secs = 0;
    set_run(c.phase, TimerState{Run::running, now + 100, 0}, now - 200);
    probe.now = now;
    tick(app, ClockReading{now, 1000}, probe);
    const double t = now + c.wall;
    probe.now = probe.last_input = t;
    tick(app, ClockReading{t, 1000 + c.steady}, probe);
    EXPECT_EQ(app.engine.phase, c.after) << c.what;
    EXPECT_EQ(app.engine.run_state.run, Run::running) << c.what;
    EXPECT_NEAR(remaining_secs(app.engine, t), c.remaining, 1e-6) << c.what;
  }
}

// Lowered durations leave a running phase's end where it was.
TEST_F(TickTest, LoweredDurationsLeaveARunningPhasesEnd) {
  app.data.settings.idle_pause_secs = 0;
  set_run(Phase::focus, TimerState{Run::running, now + 1200, 0}, now - 300);
  app.engine.durations.focus_min = 5;
  EXPECT_TRUE(tick_at(now).refresh_status);
  EXPECT_EQ(app.status_text, "20:00");
  EXPECT_EQ(app.engine.run_state.end, now + 1200);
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

// The day check takes the date of the instant the tick followed: a wall clock that cannot be read
// for a moment reads as the steady clock carries it on, not as another date.
TEST_F(TickTest, DayCheckUsesTheFollowedInstant) {
  const double midnight = utc_instant(2024, 5, 2, 0, 0);
  const double nan = std::nan("");
  EXPECT_FALSE(tick(app, ClockReading{midnight - 0.3, 100}, probe).date_changed);
  EXPECT_FALSE(tick(app, ClockReading{nan, 100.1}, probe).date_changed);
  EXPECT_EQ(*LAST_DAY.borrow(), ymd(2024, 5, 1));
  EXPECT_FALSE(tick(app, ClockReading{midnight - 0.1, 100.2}, probe).date_changed);
  // Carried on past midnight, the unread clock reaches the new date.
  EXPECT_TRUE(tick(app, ClockReading{nan, 100.4}, probe).date_changed);
  EXPECT_EQ(*LAST_DAY.borrow(), ymd(2024, 5, 2));

  // Before the wall clock was ever read there is no date to note.
  test::forget_last_day();
  app = App{};
  app.data_path = file.path();
  app.wall_clock_unread = true;
  EXPECT_FALSE(tick(app, ClockReading{nan, 100.5}, probe).date_changed);
  EXPECT_FALSE(LAST_DAY.borrow()->has_value());
}

}  // namespace
}  // namespace nk
