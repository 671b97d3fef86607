// A changed wall clock under the shell: shutdown seeing it first, and the real program on macsim
// with its wall clock set back an hour and put right while a focus interval runs (Debian's faketime
// moves the wall clock the program reads and leaves the steady clocks alone; macsim's loop keeps real
// time).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../core/support.hpp"
#include "program_home.hpp"
#include "shell_fixture.hpp"
#include "wall_and_steady.hpp"

namespace nk::test {
namespace {

using ClockBack = Shell;

// Seconds of each "M:SS" title the status item showed, in order.
std::vector<int> status_titles_secs(const std::string& transcript) {
  std::vector<int> secs;
  const std::string mark = "status item: [";
  for (std::size_t at = transcript.find(mark); at != std::string::npos; at = transcript.find(mark, at + 1)) {
    const std::size_t open = transcript.find("] \" ", at);
    const std::size_t eol = transcript.find('\n', at);
    if (open == std::string::npos || open > eol) continue;
    int minutes = 0;
    int seconds = 0;
    if (std::sscanf(transcript.c_str() + open + 4, "%d:%d\"", &minutes, &seconds) == 2)
      secs.push_back(minutes * 60 + seconds);
  }
  return secs;
}

// Replaces the file at once, so that the clock never reads half a setting.
void write_whole(const std::string& path, const std::string& text) {
  test::write_file(path + ".new", text);
  std::filesystem::rename(path + ".new", path);
}

// Where the transcript first shows a status title of at most `secs` after `from`; npos if none.
std::size_t title_at_most(const std::string& transcript, std::size_t from, int secs) {
  const std::string mark = "status item: [";
  for (std::size_t at = transcript.find(mark, from); at != std::string::npos; at = transcript.find(mark, at + 1)) {
    const std::vector<int> title = status_titles_secs(transcript.substr(at, transcript.find('\n', at) - at + 1));
    if (!title.empty() && title.front() <= secs) return at;
  }
  return std::string::npos;
}

TEST_F(ClockBack, FocusKeepsItsTimeWhenTheClockIsSetBackAnHourAndPutRight) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "faketime preloaded ahead of the sanitizer's runtime stops the sanitizer build at start";
#endif
  if (std::string(NK_FAKETIME_LIB).empty() || !std::filesystem::exists(NK_FAKETIME_LIB))
    GTEST_SKIP() << "Debian's faketime is not installed (scripts/setup installs it)";

  const std::string script = home_ + "/clock-back.macsim";
  const std::string transcript = home_ + "/transcript.txt";
  const std::string log = home_ + "/stderr.txt";
  const std::string offset = home_ + "/clock-offset";
  const std::string pause_now = home_ + "/pause-now";
  // The pause waits for the test, which moves the clock by what the status item shows.
  test::write_file(script,
                   "pick Начать фокус\n"
                   "await " + pause_now + "\n"
                   "pick Пауза\n"
                   "quit\n");
  write_whole(offset, "+0\n");

  // Faketime moves the wall clock only: the monotonic and boot-time clocks and the files' times read
  // true (a save under one offset would otherwise look changed by another program under the next).
  const double started = unix_now();
  const pid_t pid = spawn_program(home_, script, transcript, home_ + "/out.txt", log,
                                  {"LD_PRELOAD=" NK_FAKETIME_LIB, "FAKETIME_TIMESTAMP_FILE=" + offset,
                                   "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1"});
  ASSERT_GT(pid, 0);
  KillOnExit guard{pid};
  std::string shown;
  // True once the status item has shown a title of at most `secs` after `from` in the transcript.
  const auto shows_at_most = [&](std::size_t from, int secs) {
    return runs_until(pid, [&] {
      shown = test::read_file(transcript);
      return from < shown.size() && title_at_most(shown, from, secs) != std::string::npos;
    });
  };
  // At 24:57 the clock goes back an hour; at 24:54 it is put right; at 24:52 the focus is paused.
  // Each move is noted with how much of the transcript there was at that moment.
  ASSERT_TRUE(runs_until(pid, [&] { return test::read_file(transcript).find("pick: Начать фокус") != std::string::npos; }))
      << test::read_file(log);
  // The focus began between the spawn and now, whatever the load made of the start-up.
  const double picked = unix_now();
  ASSERT_TRUE(shows_at_most(test::read_file(transcript).find("pick: Начать фокус"), 1497)) << shown;
  write_whole(offset, "-3600\n");
  const std::size_t moved_back_at = shown.size();
  ASSERT_TRUE(shows_at_most(moved_back_at, 1494)) << "no countdown after the clock was set back:\n" << shown;
  write_whole(offset, "+0\n");
  const std::size_t put_right_at = shown.size();
  ASSERT_TRUE(shows_at_most(put_right_at, 1492)) << "no countdown after the clock was put right:\n" << shown;
  const int last_seen = status_titles_secs(shown.substr(title_at_most(shown, put_right_at, 1492))).front();
  const double asked = steady_secs();
  test::write_file(pause_now, "");
  const std::optional<int> status = wait_for(pid, 30);
  ASSERT_TRUE(status) << "the program did not quit";
  // The pause came at most this many whole seconds after the last title the test saw.
  const int paused_within = static_cast<int>(steady_secs() - asked) + 1;
  guard.pid = 0;
  shown = test::read_file(transcript);
  const std::string errors = test::read_file(log);
  ASSERT_TRUE(exited_with(status, 0)) << errors << shown;
  EXPECT_EQ(errors, "");

  // The titles count down without a jump either way, to about 24:52 at the pause.
  const std::size_t paused = shown.find("pick: Пауза");
  ASSERT_NE(paused, std::string::npos) << shown;
  const std::vector<int> titles = status_titles_secs(shown);
  ASSERT_FALSE(titles.empty()) << shown;
  for (std::size_t i = 1; i < titles.size(); ++i) {
    EXPECT_LE(titles[i], titles[i - 1]) << shown;
    EXPECT_GE(titles[i], titles[i - 1] - 5) << shown;
  }
  EXPECT_LE(titles.front(), 1500) << shown;
  const std::vector<int> at_pause = status_titles_secs(shown.substr(paused));
  ASSERT_FALSE(at_pause.empty()) << shown;
  EXPECT_LE(at_pause.front(), last_seen) << shown;
  EXPECT_GE(at_pause.front(), last_seen - paused_within) << shown;

  const Data data = read_data_file();
  ASSERT_TRUE(data.timer);
  EXPECT_EQ(data.timer->state.phase, Phase::focus);
  EXPECT_EQ(data.timer->state.run, Run::paused);
  EXPECT_EQ(data.timer->state.streak, 0u);
  EXPECT_NEAR(data.timer->state.remaining, at_pause.front(), 1);
  EXPECT_TRUE(data.history.empty());
  // The focus began when it was started, as the clock read then.
  ASSERT_TRUE(data.timer->focus_started);
  EXPECT_GE(static_cast<double>(data.timer->focus_started->secs), std::floor(started) - 1);
  EXPECT_LE(static_cast<double>(data.timer->focus_started->secs), picked + 1);
  // The spans and the usage count the time that passed, the hour of the moves not among it.
  const double ran = 1500 - data.timer->state.remaining;
  double focus = 0;
  for (const Span& s : data.spans) focus += s.kind == SpanKind::focus ? s.end - s.start : 0;
  EXPECT_NEAR(focus, ran, 2) << "the focus span is missing or stretched";
  double used = 0;
  for (const Usage& u : data.usage) used += u.secs;
  EXPECT_GE(used, ran - 3) << "usage was lost";
}

// Shutdown may be the first to see a clock set back since the last tick: the open span still ends
// at its last confirmation instead of being cut to nothing.
TEST_F(ClockBack, ShutdownAfterTheClockWasSetBackKeepsTheOpenSpan) {
  launch();
  const ClockReading clocks = read_clocks();
  const double now = clocks.wall;
  with_app([&](App& app) {
    // The last tick saw the wall clock an hour later than it reads now, at this steady instant.
    app.clock_seen = ClockReading{now + 3600, clocks.steady};
    app.open_span = OpenSpan{SpanKind::focus, now + 3600 - 30, now + 3600};
  });
  shut_down();
  const Data data = read_data_file();
  double focus = 0;
  for (const Span& s : data.spans) focus += s.kind == SpanKind::focus ? s.end - s.start : 0;
  EXPECT_NEAR(focus, 30, 1);
}

}  // namespace
}  // namespace nk::test
