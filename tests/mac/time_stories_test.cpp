// The real program on macsim with its wall clock and zone set per process (Debian's faketime moves
// the wall clock it reads and leaves the steady clocks and the files' times alone, as a changed
// clock does; macsim's loop keeps real time): at the
// end of the years the file holds, across changes of the zone's offset and a day the zone skipped,
// with the clock set forward across midnight and back during an automatic pause, restarted
// after the clock went back, with a wall clock that cannot be read at start-up, and with the zone
// changed during an automatic pause or a focus interval. Each run is driven by what the program
// printed or wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data.hpp"
#include "program_home.hpp"

namespace nk::test {
namespace {

double real_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double steady_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One run of the program with a wall clock of its own.
struct ClockedRun {
  Home home;
  std::string offset_file = home.dir / "clock-offset";
  std::string wall_fails_flag = home.dir / "wall-fails";
  std::string await_prefix = "> await " + (home.dir / "");
  double offset = 0;  // seconds the program's wall clock reads ahead of the real one
  pid_t pid = -1;
  KillOnExit guard{0};  // a run a failed step left waiting does not outlive the test
  double started = 0;  // steady
  double elapsed = 0;  // seconds from start to the end of the process

  // The program's wall clock reads `t` now and runs on from there.
  void wall_at(double t) { shift(std::round(t - real_now()) - offset); }
  // Replaces the offset at once, so that the clock never reads half a setting.
  void shift(double by) {
    offset += by;
    const std::string text = (offset < 0 ? "" : "+") + std::to_string(static_cast<long long>(offset)) + "\n";
    write_file(offset_file + ".new", text);
    std::filesystem::rename(offset_file + ".new", offset_file);
  }
  // From now until wall_reads the program cannot read its wall clock (the seam preloaded ahead of
  // faketime says so).
  void wall_fails() { write_file(wall_fails_flag, ""); }
  void wall_reads() { std::filesystem::remove(wall_fails_flag); }
  // Faketime would move the files' times by the offset too, and the program would take its own
  // data file, saved under another offset, as changed by another program.
  void start(const std::string& zone, const std::string& script, std::vector<std::string> env = {}) {
    started = steady_now();
    // The loader splits LD_PRELOAD at spaces and colons, which the build's own path may hold: the
    // seam is preloaded through a link in the run's folder.
    const std::string seam = home.dir / "wall-clock-seam.so";
    std::filesystem::create_symlink(NK_WALL_CLOCK_SEAM_LIB, seam);
    ASSERT_EQ(seam.find_first_of(" \t:"), std::string::npos) << seam << " cannot be preloaded";
    env.insert(env.end(), {"TZ=" + zone, "LD_PRELOAD=" + seam + ":" NK_FAKETIME_LIB,
                           "NK_WALL_CLOCK_FAILS_WHILE=" + wall_fails_flag, "FAKETIME_TIMESTAMP_FILE=" + offset_file,
                           "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1"});
    pid = home.start("run", script, std::move(env));
    guard.pid = pid;
  }
  testing::AssertionResult quits_cleanly() {
    auto result = nk::test::quits_cleanly(pid, guard, home, "run");
    elapsed = steady_now() - started;
    return result;
  }
  // Waits until the program printed `line` on standard error.
  bool printed(const std::string& line) {
    return runs_until(pid, [&] { return home.file("run.err").find(line) != std::string::npos; });
  }
  // Waits until the script reached `await` of `signal`.
  bool awaits(const std::string& signal) {
    return runs_until(pid, [&] { return home.file("run.transcript").find(await_prefix + signal) != std::string::npos; });
  }
  Data data() {
    auto parsed = parse_data(read_file(home.data));
    if (auto* error = std::get_if<ParseError>(&parsed)) {
      ADD_FAILURE() << error->text;
      return {};
    }
    return std::get<Data>(parsed);
  }
};

// The runs need Debian's faketime, which a sanitizer build cannot preload.
class TimeStories : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "faketime preloaded ahead of the sanitizer's runtime stops the sanitizer build at start";
#endif
    if (std::string(NK_FAKETIME_LIB).empty() || !std::filesystem::exists(NK_FAKETIME_LIB))
      GTEST_SKIP() << "Debian's faketime is not installed (scripts/setup installs it)";
  }
};

std::string spans_text(const std::vector<Span>& spans) {
  std::string out;
  for (const Span& s : spans)
    out += date_text(s.date) + " " + std::to_string(static_cast<int>(s.kind)) + " " + std::to_string(s.start) + "-" +
           std::to_string(s.end) + "\n";
  return out;
}

double span_secs(const std::vector<Span>& spans) {
  double sum = 0;
  for (const Span& s : spans) sum += s.end - s.start;
  return sum;
}

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

double utc(int y, unsigned m, unsigned d, int h, int mi, int s = 0) {
  return static_cast<double>(std::chrono::sys_days{ymd(y, m, d)}.time_since_epoch().count()) * 86400 + h * 3600 +
         mi * 60 + s;
}

// A wall clock far past the years the file holds, east of UTC, where the last date has no next
// day: the program runs on, and quits cleanly with its spans saved.
TEST_F(TimeStories, AtTheEndOfTheYearsTheProgramRunsOnAndQuitsCleanly) {
  const char* zones[] = {"Europe/Moscow", "Asia/Tokyo"};
  ClockedRun runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i].shift(1e12);
    runs[i].start(zones[i], "wait 0.3\npick Начать фокус\nwait 2\nmenu\nwait 1\nquit\n");
  }
  for (int i = 0; i < 2; ++i) {
    ClockedRun& run = runs[i];
    ASSERT_TRUE(run.quits_cleanly()) << zones[i];
    EXPECT_EQ(run.home.lines("run"), "") << zones[i];
    const Data data = run.data();
    ASSERT_TRUE(data.timer) << zones[i];
    // The clock stands at the last storable second, yet the time that passes counts down.
    EXPECT_EQ(data.timer->date, ymd(32767, 12, 31)) << zones[i];
    EXPECT_EQ(data.timer->state.run, Run::running) << zones[i];
    EXPECT_LT(data.timer->state.remaining, 1500 - 2) << zones[i];
    for (const Span& s : data.spans) EXPECT_EQ(s.date, ymd(32767, 12, 31)) << zones[i];
    EXPECT_GE(span_secs(data.spans), 2) << zones[i] << "\n" << spans_text(data.spans);
    EXPECT_LE(span_secs(data.spans), run.elapsed + 1) << zones[i] << "\n" << spans_text(data.spans);
  }
}

// An automatic pause across a change of the zone's offset, and a focus interval across the day
// Samoa skipped: the spans are cut at the change and sum to the time that passed; the skipped day
// gets none. An automatic pause there outlives its day where the day ends.
TEST_F(TimeStories, SpansAcrossOffsetChangesSumToTheTimeThatPassed) {
  // Focus for 2 s, idle for 8 s with the change about 5 s after the start, focus for 2 s.
  const std::string pause = "wait 0.3\npick Начать фокус\nwait 2\nidle 45\nwait 8\nidle 0\nwait 2\nquit\n";
  const std::string paused = "nuvelara-kwint: idle 45s, focus paused\n";
  const std::string lines = paused + "nuvelara-kwint: input is back, focus resumed\n";
  const std::string focus = "wait 0.3\npick Начать фокус\nwait 12\nquit\n";
  struct Case {
    const char* what;
    const char* zone;
    double change;  // UTC
    const std::string& script;
    std::string lines;
    Date before_date;
    std::uint32_t before_end;  // local second at which the old offset stops
    Date after_date;
    std::optional<std::uint32_t> after_start;  // local second at which the new offset begins
    double at_least;  // seconds in spans, of the 12 s of the script after the start
  };
  const Case cases[] = {
      {"New York springs forward", "America/New_York", utc(2026, 3, 8, 7, 0), pause, lines, ymd(2026, 3, 8), 7200,
       ymd(2026, 3, 8), 10800, 10},
      {"New York falls back", "America/New_York", utc(2026, 11, 1, 6, 0), pause, lines, ymd(2026, 11, 1), 7200,
       ymd(2026, 11, 1), 3600, 10},
      {"Lord Howe springs forward half an hour", "Australia/Lord_Howe", utc(2026, 10, 3, 15, 30), pause, lines,
       ymd(2026, 10, 4), 7200, ymd(2026, 10, 4), 9000, 10},
      {"Lord Howe falls back half an hour", "Australia/Lord_Howe", utc(2026, 4, 4, 15, 0), pause, lines,
       ymd(2026, 4, 5), 7200, ymd(2026, 4, 5), 5400, 10},
      {"Samoa skips a day", "Pacific/Apia", utc(2011, 12, 30, 10, 0), focus, "", ymd(2011, 12, 29), 86400,
       ymd(2011, 12, 31), 0, 10},
      {"Samoa skips a day during an automatic pause", "Pacific/Apia", utc(2011, 12, 30, 10, 0), pause,
       paused + "nuvelara-kwint: idle pause outlived the day, timer starts over\n", ymd(2011, 12, 29), 86400,
       ymd(2011, 12, 29), std::nullopt, 3},
      // Havana moves its clocks at midnight: forward, the day ends at the change; back, the hour after
      // midnight comes twice within the same day.
      {"Havana springs forward at midnight during an automatic pause", "America/Havana", utc(2026, 3, 8, 5, 0),
       pause, paused + "nuvelara-kwint: idle pause outlived the day, timer starts over\n", ymd(2026, 3, 7), 86400,
       ymd(2026, 3, 7), std::nullopt, 3},
      {"Havana falls back to midnight", "America/Havana", utc(2026, 11, 1, 5, 0), pause, lines, ymd(2026, 11, 1),
       3600, ymd(2026, 11, 1), 0, 10},
  };
  std::vector<ClockedRun> runs(std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].wall_at(cases[i].change - 60);
    runs[i].start(cases[i].zone, runs[i].home.await("go") + cases[i].script);
  }
  // However long the start-up took, the change comes 5.5 s after the script goes on.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].awaits("go")) << cases[i].what << "\n" << runs[i].home.file("run.err");
    runs[i].wall_at(cases[i].change - 5.5);
    runs[i].home.go("go");
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    ClockedRun& run = runs[i];
    ASSERT_TRUE(run.quits_cleanly()) << c.what;
    EXPECT_EQ(run.home.lines("run"), c.lines) << c.what;
    const std::vector<Span> spans = run.data().spans;
    const std::string shown = std::string(c.what) + "\n" + spans_text(spans);
    bool cut_before = false;
    bool cut_after = !c.after_start;
    for (const Span& s : spans) {
      // At the change itself, or at the last tick before the day ended.
      cut_before = cut_before || (s.date == c.before_date && s.end <= c.before_end && s.end + 1 >= c.before_end);
      cut_after = cut_after || (s.date == c.after_date && s.start == c.after_start);
      EXPECT_TRUE(s.date == c.before_date || s.date == c.after_date) << shown;
    }
    EXPECT_TRUE(cut_before && cut_after) << shown;
    EXPECT_GE(span_secs(spans), c.at_least) << shown;
    EXPECT_LE(span_secs(spans), run.elapsed + 1) << shown;
  }
}

// An automatic pause across a change of the zone's offset is stored in two pieces; the statistics
// page, in Chromium, counts one pause while the pause goes on and after it.
TEST_F(TimeStories, OnePauseAcrossAnOffsetChangeIsOnePauseOnTheStatisticsPage) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "no /usr/bin/chromium";
  const std::string read = "pick Статистика…\nwait 1\npage Статистика text .card:nth-child(3) .s\n";
  const std::string script = "wait 0.3\npick Начать фокус\nwait 2\nidle 45\nwait 8\n" + read +
                             "idle 0\nwait 2\n" + read + "quit\n";
  struct Case {
    const char* zone;
    double change;  // UTC
  };
  // Both directions of a whole hour, of half an hour, and of an hour at a 45-minute offset.
  const Case cases[] = {{"America/New_York", utc(2026, 3, 8, 7, 0)},     {"America/New_York", utc(2026, 11, 1, 6, 0)},
                        {"Australia/Lord_Howe", utc(2026, 10, 3, 15, 30)}, {"Australia/Lord_Howe", utc(2026, 4, 4, 15, 0)},
                        {"Pacific/Chatham", utc(2026, 9, 26, 14, 0)},     {"Pacific/Chatham", utc(2026, 4, 4, 14, 0)}};
  std::vector<ClockedRun> runs(std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].wall_at(cases[i].change - 60);
    runs[i].start(cases[i].zone, runs[i].home.await("go") + script, {"MACSIM_WEB=chromium"});
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].awaits("go")) << runs[i].home.file("run.err");
    runs[i].wall_at(cases[i].change - 5.5);
    runs[i].home.go("go");
  }
  for (ClockedRun& run : runs) {
    ASSERT_TRUE(run.quits_cleanly()) << run.home.file("run.err");
    const std::string spans = spans_text(run.data().spans);
    EXPECT_EQ(std::count(spans.begin(), spans.end(), '\n'), 3) << spans;  // idle, idle, focus
    const std::string transcript = run.home.file("run.transcript");
    const std::string note = "page Статистика .card:nth-child(3) .s: 1 пауза\n";
    const auto first = transcript.find(note);
    EXPECT_TRUE(first != std::string::npos && transcript.find(note, first + 1) != std::string::npos)
        << spans << transcript.substr(transcript.find("pick: Статистика"));
  }
}

// Moscow, a focus interval at 23:58:50 paused for idleness; the clock is set an hour forward,
// across midnight, and put back: the pause, the streak, the focus start and the spans are as if
// the clock had not been touched.
TEST_F(TimeStories, AForwardChangeAcrossMidnightAndBackLeavesAnAutomaticPauseAlone) {
  ClockedRun run;
  const DateTime focus_started{static_cast<std::int64_t>(utc(2026, 6, 15, 20, 50)), 0, 3 * 3600};
  Data saved;
  saved.timer = TimerSnapshot{ymd(2026, 6, 15), {Phase::focus, Run::running, 1200, 2}, false, focus_started, {}, 0};
  write_file(run.home.data, write_data(saved));
  run.wall_at(utc(2026, 6, 15, 20, 58, 50));
  run.start("Europe/Moscow", "wait 0.3\nidle 45\n" + run.home.await("forward") + "wait 1\n" +
                                 run.home.await("back") + "wait 1\nquit\n");
  ASSERT_TRUE(run.printed("nuvelara-kwint: idle 45s, focus paused\n")) << run.home.file("run.err");
  run.shift(3600);
  run.home.go("forward");
  ASSERT_TRUE(run.awaits("back")) << run.home.file("run.transcript");
  run.shift(-3600);
  run.home.go("back");
  ASSERT_TRUE(run.quits_cleanly());

  EXPECT_EQ(run.home.lines("run"), "nuvelara-kwint: idle 45s, focus paused\n");
  const Data data = run.data();
  ASSERT_TRUE(data.timer);
  EXPECT_EQ(data.timer->date, ymd(2026, 6, 15));
  EXPECT_EQ(data.timer->state.phase, Phase::focus);
  EXPECT_EQ(data.timer->state.run, Run::paused);
  EXPECT_TRUE(data.timer->auto_paused);
  EXPECT_EQ(data.timer->state.streak, 2u);
  EXPECT_NEAR(data.timer->state.remaining, 1200, 1);
  ASSERT_TRUE(data.timer->focus_started);
  EXPECT_NEAR(static_cast<double>(data.timer->focus_started->secs), static_cast<double>(focus_started.secs), 1);
  EXPECT_TRUE(data.history.empty());
  // The pause's idle span, all of it before midnight.
  const std::string shown = spans_text(data.spans);
  for (const Span& s : data.spans) {
    EXPECT_EQ(s.date, ymd(2026, 6, 15)) << shown;
    EXPECT_EQ(s.kind, SpanKind::idle) << shown;
  }
  EXPECT_GE(span_secs(data.spans), 2) << shown;
  EXPECT_LE(span_secs(data.spans), run.elapsed + 1) << shown;
}

// Saved at 10:00 with a running focus interval 3 s from its end, restarted at 09:00 the same day:
// the interval counts from the start-up, and its record does not end before it starts.
TEST_F(TimeStories, AFocusStartLaterThanTheClockAtStartUpIsTakenAsTheStartUp) {
  ClockedRun run;
  Data saved;
  saved.timer = TimerSnapshot{ymd(2026, 6, 15), {Phase::focus, Run::running, 3, 0}, false,
                              DateTime{static_cast<std::int64_t>(utc(2026, 6, 15, 9, 59, 57)), 0, 0}, {}, 0};
  write_file(run.home.data, write_data(saved));
  run.wall_at(utc(2026, 6, 15, 9, 0, 2));  // the offset is whole seconds: a second either way
  run.start("UTC", "wait 5\nquit\n");
  ASSERT_TRUE(run.quits_cleanly());
  const Data data = run.data();
  ASSERT_EQ(data.history.size(), 1u) << run.home.file("run.err");
  EXPECT_EQ(data.history[0].date, ymd(2026, 6, 15));
  EXPECT_EQ(data.history[0].start, "09:00");
  EXPECT_EQ(data.history[0].end, "09:00");
}

// A start-up that cannot read the wall clock knows no date, so the timer waits for the first
// reading: a focus asked for before it starts nothing (no interval at the epoch, ended with a
// record of 25 minutes once the clock reads), and one asked for after it runs from then.
TEST_F(TimeStories, NothingStartsBeforeTheWallClockIsFirstRead) {
  ClockedRun run;
  run.wall_at(utc(2026, 6, 15, 9, 0));  // 12:00 in Moscow
  run.wall_fails();
  run.start("Europe/Moscow", "wait 0.3\npick Начать фокус\nwait 1\n" + run.home.await("reads") +
                                 "wait 0.5\npick Начать фокус\nwait 1.5\nquit\n");
  ASSERT_TRUE(run.awaits("reads")) << run.home.file("run.err");
  EXPECT_FALSE(std::filesystem::exists(run.home.data)) << "saved before the clock read";
  run.wall_reads();
  run.home.go("reads");
  ASSERT_TRUE(run.quits_cleanly());

  EXPECT_EQ(run.home.lines("run"), "");
  const Data data = run.data();
  EXPECT_TRUE(data.history.empty());
  ASSERT_TRUE(data.timer);
  EXPECT_EQ(data.timer->date, ymd(2026, 6, 15));
  EXPECT_EQ(data.timer->state.run, Run::running);
  EXPECT_GT(data.timer->state.remaining, 1500 - 3);
  ASSERT_TRUE(data.timer->focus_started);
  EXPECT_NEAR(static_cast<double>(data.timer->focus_started->secs), utc(2026, 6, 15, 9, 0), 5);
  const std::string shown = spans_text(data.spans);
  for (const Span& s : data.spans) EXPECT_EQ(s.date, ymd(2026, 6, 15)) << shown;
  for (const Usage& u : data.usage) EXPECT_EQ(u.date, ymd(2026, 6, 15));
  EXPECT_LE(span_secs(data.spans), 2 + 1) << shown;
}

// A running focus interval saved before a start-up that cannot read the wall clock: a save
// meanwhile (a setting changed) keeps the saved timer as it was, and the first reading takes it
// up, the focus start and the streak with it.
TEST_F(TimeStories, ARunningFocusSavedBeforeIsTakenUpAtTheFirstReadingOfTheWallClock) {
  ClockedRun run;
  Data saved;
  const DateTime focus_started{static_cast<std::int64_t>(utc(2026, 6, 15, 6, 50)), 0, 3 * 3600};
  saved.timer = TimerSnapshot{ymd(2026, 6, 15), {Phase::focus, Run::running, 1200, 2}, false, focus_started, {}, 0};
  write_file(run.home.data, write_data(saved));
  // As this process reads the file back.
  const TimerSnapshot saved_timer = *std::get<Data>(parse_data(write_data(saved))).timer;
  run.wall_at(utc(2026, 6, 15, 7, 0));  // 10:00 in Moscow
  run.wall_fails();
  run.start("Europe/Moscow", "wait 0.3\npick Звук\n" + run.home.await("reads") + "wait 1\nquit\n");
  ASSERT_TRUE(run.awaits("reads")) << run.home.file("run.err");
  const Data meanwhile = run.data();
  EXPECT_NE(meanwhile.settings.sound, saved.settings.sound) << "the setting was not saved";
  EXPECT_EQ(meanwhile.timer, saved_timer);
  const double read_at = steady_now();
  run.wall_reads();
  run.home.go("reads");
  ASSERT_TRUE(run.quits_cleanly());
  const double since_read = steady_now() - read_at;

  EXPECT_EQ(run.home.lines("run"), "");
  const Data data = run.data();
  ASSERT_TRUE(data.timer);
  EXPECT_EQ(data.timer->date, ymd(2026, 6, 15));
  EXPECT_EQ(data.timer->state.phase, Phase::focus);
  EXPECT_EQ(data.timer->state.run, Run::running);
  EXPECT_EQ(data.timer->state.streak, 2u);
  EXPECT_LT(data.timer->state.remaining, 1200 - 0.5);
  EXPECT_GE(data.timer->state.remaining, 1200 - since_read - 0.5);
  EXPECT_EQ(data.timer->focus_started, saved_timer.focus_started);
  EXPECT_TRUE(data.history.empty());
}

// The Mac changes its zone during an automatic pause. Heading west (Moscow to Berlin) Moscow's
// midnight passes and the pause holds on, to Berlin's; heading east (Berlin to Moscow) it ends at
// Moscow's midnight, an hour before Berlin's, with its span recorded up to there.
TEST_F(TimeStories, AChangeOfZoneDuringAnAutomaticPauseEndsItAtTheNewZonesMidnight) {
  const double moscow_midnight = utc(2026, 6, 15, 21, 0);
  const std::string paused = "nuvelara-kwint: idle 45s, focus paused\n";
  const std::string outlived = "nuvelara-kwint: idle pause outlived the day, timer starts over\n";
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool ends;
  };
  const Case cases[] = {
      {"west", "Europe/Moscow", "Europe/Berlin", false},
      {"east", "Europe/Berlin", "Europe/Moscow", true},
  };
  std::vector<ClockedRun> runs(std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ClockedRun& run = runs[i];
    run.wall_at(moscow_midnight - 60);
    // Heading west the run goes on 6 s past Moscow's midnight; heading east it waits for the end.
    run.start(cases[i].from, run.home.await("go") + "pick Начать фокус\nidle 45\nwait 1\nzone " + cases[i].to +
                                 "\n" + (cases[i].ends ? run.home.await("done") : "wait 13\n") + "quit\n");
  }
  // However long the start-up took, Moscow's midnight comes 8 s after the script goes on.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].awaits("go")) << cases[i].what << "\n" << runs[i].home.file("run.err");
    runs[i].wall_at(moscow_midnight - 8);
    runs[i].home.go("go");
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    ClockedRun& run = runs[i];
    if (c.ends) {
      EXPECT_TRUE(run.printed(outlived)) << c.what << "\n" << run.home.file("run.err");
      run.home.go("done");
    }
    ASSERT_TRUE(run.quits_cleanly()) << c.what;
    EXPECT_EQ(run.home.lines("run"), c.ends ? paused + outlived : paused) << c.what;
    const Data data = run.data();
    ASSERT_TRUE(data.timer) << c.what;
    EXPECT_EQ(data.timer->state.run, c.ends ? Run::idle : Run::paused) << c.what;
    EXPECT_EQ(data.timer->auto_paused, !c.ends) << c.what;
    const std::string shown = std::string(c.what) + "\n" + spans_text(data.spans);
    if (c.ends) {
      // The pause's span ends at Moscow's midnight, the end of its date there (or at the last tick
      // before it).
      bool at_midnight = false;
      for (const Span& s : data.spans) at_midnight = at_midnight || (s.kind == SpanKind::idle && s.end + 1 >= 86400);
      EXPECT_TRUE(at_midnight) << shown;
      EXPECT_EQ(data.timer->date, ymd(2026, 6, 16)) << c.what;
    } else {
      EXPECT_EQ(data.timer->date, ymd(2026, 6, 15)) << c.what;
    }
    for (const Span& s : data.spans) EXPECT_EQ(s.date, ymd(2026, 6, 15)) << shown;
  }
}



// An automatic pause and a break saved before a start-up that cannot read the wall clock. Until the
// first reading the menu counts no day (nothing is today's, no weekday of the epoch is marked); the
// reading takes each up as saved: the pause still paused with its time left, the break counting
// down from then, each span dated today.
TEST_F(TimeStories, APauseOrABreakSavedBeforeIsTakenUpAtTheFirstReadingOfTheWallClock) {
  struct Case {
    const char* what;
    TimerSnapshot timer;
    SpanKind kind;
  };
  const Date today = ymd(2026, 6, 15);
  const Case cases[] = {
      {"an automatic pause",
       TimerSnapshot{today, {Phase::focus, Run::paused, 1200, 2}, true,
                     DateTime{static_cast<std::int64_t>(utc(2026, 6, 15, 8, 40)), 0, 3 * 3600}, {}, 7},
       SpanKind::idle},
      {"a break", TimerSnapshot{today, {Phase::short_break, Run::running, 200, 3}, false, std::nullopt, {}, 0},
       SpanKind::brk},
  };
  std::vector<ClockedRun> runs(std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Data saved;
    saved.timer = cases[i].timer;
    saved.history.push_back(Record{today, "09:00", "09:25", 25, {}, 0});
    write_file(runs[i].home.data, write_data(saved));
    runs[i].wall_at(utc(2026, 6, 15, 9, 0));  // 12:00 in Moscow
    runs[i].wall_fails();
    // No input from here on: the pause holds.
    runs[i].start("Europe/Moscow",
                  "wait 0.3\nmenu\nidle 45\n" + runs[i].home.await("reads") + "wait 2\nmenu\nquit\n");
  }
  std::vector<double> read_at(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].awaits("reads")) << cases[i].what << "\n" << runs[i].home.file("run.err");
    read_at[i] = steady_now();
    runs[i].wall_reads();
    runs[i].home.go("reads");
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    ClockedRun& run = runs[i];
    ASSERT_TRUE(run.quits_cleanly()) << c.what;
    const double since_read = steady_now() - read_at[i];
    EXPECT_EQ(run.home.lines("run"), "") << c.what;
    const std::string transcript = run.home.file("run.transcript");
    const auto reads = transcript.find(run.await_prefix + "reads");
    ASSERT_NE(reads, std::string::npos) << c.what;
    const std::string before = transcript.substr(0, reads), after = transcript.substr(reads);
    EXPECT_NE(before.find("Сегодня · 0 нувеларов · 0 мин"), std::string::npos) << c.what << "\n" << before;
    EXPECT_EQ(before.find("← сегодня"), std::string::npos) << c.what << "\n" << before;
    EXPECT_NE(after.find("Сегодня · 1 нувелар · 25 мин"), std::string::npos) << c.what << "\n" << after;
    EXPECT_NE(after.find("← сегодня"), std::string::npos) << c.what << "\n" << after;

    const Data data = run.data();
    ASSERT_TRUE(data.timer) << c.what;
    EXPECT_EQ(data.timer->date, today) << c.what;
    EXPECT_EQ(data.timer->state.phase, c.timer.state.phase) << c.what;
    EXPECT_EQ(data.timer->state.run, c.timer.state.run) << c.what;
    EXPECT_EQ(data.timer->auto_paused, c.timer.auto_paused) << c.what;
    EXPECT_EQ(data.timer->state.streak, c.timer.state.streak) << c.what;
    // As this process reads the file back.
    Data written;
    written.timer = c.timer;
    EXPECT_EQ(data.timer->focus_started, std::get<Data>(parse_data(write_data(written))).timer->focus_started)
        << c.what;
    if (c.timer.state.run == Run::paused) {
      EXPECT_EQ(data.timer->state.remaining, c.timer.state.remaining) << c.what;
    } else {
      EXPECT_LT(data.timer->state.remaining, c.timer.state.remaining - 1.5) << c.what;
      EXPECT_GE(data.timer->state.remaining, c.timer.state.remaining - since_read - 0.5) << c.what;
    }
    EXPECT_EQ(data.history.size(), 1u) << c.what;
    const std::string shown = std::string(c.what) + "\n" + spans_text(data.spans);
    for (const Span& s : data.spans) {
      EXPECT_EQ(s.date, today) << shown;
      EXPECT_EQ(s.kind, c.kind) << shown;
    }
    EXPECT_GE(span_secs(data.spans), 1) << shown;
    EXPECT_LE(span_secs(data.spans), since_read + 1) << shown;
  }
}

// The zone changes back and forth during an automatic pause, and during a focus interval. Moscow to
// Berlin, back and to Berlin again: the pause holds past Moscow's midnight. Berlin to Moscow, then
// the clock set back an hour: the pause ends at Moscow's real midnight, where the clock reads 23:00.
// A focus interval through Tokyo and New York back to Moscow counts the time that passed.
TEST_F(TimeStories, ChangesOfZoneBackAndForthKeepTheTime) {
  const double moscow_midnight = utc(2026, 6, 15, 21, 0);
  const std::string paused = "nuvelara-kwint: idle 45s, focus paused\n";
  const std::string outlived = "nuvelara-kwint: idle pause outlived the day, timer starts over\n";
  const std::string pause = "pick Начать фокус\nidle 45\nwait 1\n";
  struct Case {
    const char* what;
    const char* zone;
    std::string script;  // "@back" where the clock is set back an hour
    std::string lines;
    nk::Run run;
  };
  const Case cases[] = {
      {"west, east and west again", "Europe/Moscow",
       pause + "zone Europe/Berlin\nwait 1\nzone Europe/Moscow\nwait 1\nzone Europe/Berlin\nwait 12\n", paused,
       Run::paused},
      {"east, then the clock set back", "Europe/Berlin", pause + "zone Europe/Moscow\nwait 1\n@back" + "wait 12\n",
       paused + outlived, Run::idle},
      {"a focus interval around the world", "Europe/Moscow",
       "pick Начать фокус\nwait 1\nzone Asia/Tokyo\nwait 1\nzone America/New_York\nwait 1\nzone Europe/Moscow\n"
       "wait 11\n",
       "", Run::running},
  };
  std::vector<ClockedRun> runs(std::size(cases));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].wall_at(moscow_midnight - 60);
    std::string script = cases[i].script;
    if (const auto at = script.find("@back"); at != std::string::npos) script.replace(at, 5, runs[i].home.await("back"));
    runs[i].start(cases[i].zone, runs[i].home.await("go") + script + "quit\n");
  }
  // However long the start-up took, Moscow's midnight comes 8 s after the script goes on.
  std::vector<double> went(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_TRUE(runs[i].awaits("go")) << cases[i].what << "\n" << runs[i].home.file("run.err");
    runs[i].wall_at(moscow_midnight - 8);
    went[i] = steady_now();
    runs[i].home.go("go");
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (cases[i].script.find("@back") == std::string::npos) continue;
    ASSERT_TRUE(runs[i].awaits("back")) << cases[i].what << "\n" << runs[i].home.file("run.err");
    runs[i].shift(-3600);
    runs[i].home.go("back");
    ASSERT_TRUE(runs[i].printed(outlived)) << cases[i].what << "\n" << runs[i].home.file("run.err");
    // Real midnight in Moscow, not an hour later when the clock reads it.
    EXPECT_GE(steady_now() - went[i], 7) << cases[i].what;
    EXPECT_LT(steady_now() - went[i], 20) << cases[i].what;
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    ClockedRun& run = runs[i];
    ASSERT_TRUE(run.quits_cleanly()) << c.what;
    const double ran = steady_now() - went[i];
    EXPECT_EQ(run.home.lines("run"), c.lines) << c.what;
    const Data data = run.data();
    ASSERT_TRUE(data.timer) << c.what;
    EXPECT_EQ(data.timer->state.run, c.run) << c.what;
    const std::string shown = std::string(c.what) + "\n" + spans_text(data.spans);
    if (c.run == Run::idle) {
      // The pause's span up to Moscow's midnight as the set-back clock reads it.
      EXPECT_LE(span_secs(data.spans), 9) << shown;
      for (const Span& s : data.spans) EXPECT_LE(s.end, 82800u) << shown;
    } else {
      EXPECT_GE(span_secs(data.spans), ran - 3) << shown;
    }
    // The pause gave back the seconds without input.
    if (c.run == nk::Run::running) {
      EXPECT_NEAR(data.timer->state.remaining, 1500 - span_secs(data.spans), 1.5) << c.what;
    } else if (c.run == nk::Run::paused) {
      EXPECT_GE(data.timer->state.remaining, 1500 - 1) << c.what;
    }
    EXPECT_LE(span_secs(data.spans), ran + 1) << shown;
  }
}
}  // namespace
}  // namespace nk::test
