// A wall clock set back under the shell: shutdown seeing it first, and the real program on macsim
// with its clock set back an hour while a focus interval runs (Debian's faketime moves the clock the
// program reads; macsim's loop keeps real time).
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "../core/support.hpp"
#include "shell_fixture.hpp"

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

TEST_F(ClockBack, StatusItemAndDataFileKeepTheTimeOfAFocusWhoseClockWasSetBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "faketime preloaded ahead of the sanitizer's runtime stops the sanitizer build at start";
#endif
  if (std::string(NK_FAKETIME_LIB).empty() || !std::filesystem::exists(NK_FAKETIME_LIB))
    GTEST_SKIP() << "Debian's faketime is not installed (scripts/setup installs it)";

  const std::string script = home_ + "/clock-back.macsim";
  const std::string transcript = home_ + "/transcript.txt";
  const std::string log = home_ + "/stderr.txt";
  const std::string offset = home_ + "/clock-offset";
  test::write_file(script,
                   "wait 0.5\n"
                   "pick Начать фокус\n"
                   "wait 9\n"
                   "pick Пауза\n"
                   "wait 1\n"
                   "quit\n");
  write_whole(offset, "+0\n");

  // Three seconds after the start, the clock goes back an hour.
  std::atomic<bool> ended{false};
  std::atomic<bool> moved{false};
  std::thread mover([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < give_up) {
      if (test::read_file(transcript).find("pick: Начать фокус") != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        write_whole(offset, "-3600\n");
        moved = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string command =
      "env -u NUVELARA_KWINT_DEMO -u NUVELARA_KWINT_OPEN_STATS -u NUVELARA_KWINT_OPEN_SETTINGS HOME='" + home_ +
      "' TZ=UTC MACSIM_SCRIPT='" + script + "' MACSIM_TRANSCRIPT='" + transcript + "' LD_PRELOAD='" NK_FAKETIME_LIB
      "' FAKETIME_TIMESTAMP_FILE='" + offset + "' FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1 '" NK_PROGRAM "' 2>'" +
      log + "'";
  const int status = std::system(command.c_str());
  ended = true;
  mover.join();
  const std::string shown = test::read_file(transcript);
  const std::string errors = test::read_file(log);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors << shown;
  ASSERT_TRUE(moved) << "the focus never started:\n" << shown;
  EXPECT_EQ(errors, "");

  // Never more than the phase's 25:00; about nine seconds were gone when it was paused.
  const std::vector<int> titles = status_titles_secs(shown);
  ASSERT_FALSE(titles.empty()) << shown;
  EXPECT_LE(*std::max_element(titles.begin(), titles.end()), 1500) << shown;
  const std::size_t paused = shown.find("status item: [pause.circle]");
  ASSERT_NE(paused, std::string::npos) << shown;
  const std::vector<int> at_pause = status_titles_secs(shown.substr(paused));
  ASSERT_FALSE(at_pause.empty()) << shown;
  EXPECT_GE(at_pause.front(), 1480) << shown;
  EXPECT_LE(at_pause.front(), 1495) << shown;

  const Data data = read_data_file();
  ASSERT_TRUE(data.timer);
  EXPECT_EQ(data.timer->state.run, Run::paused);
  EXPECT_LE(data.timer->state.remaining, 1495);
  EXPECT_GE(data.timer->state.remaining, 1480);
  double focus = 0;
  for (const Span& s : data.spans) focus += s.kind == SpanKind::focus ? s.end - s.start : 0;
  EXPECT_GE(focus, 6) << "the focus span is missing";
  EXPECT_LE(focus, 12);
  double used = 0;
  for (const Usage& u : data.usage) used += u.secs;
  EXPECT_GE(used, 5) << "usage was lost";
}

// Shutdown may be the first to see a clock set back since the last tick: the open span still ends
// at its last confirmation instead of being cut to nothing.
TEST_F(ClockBack, ShutdownAfterTheClockWasSetBackKeepsTheOpenSpan) {
  launch();
  const double now = unix_now();
  with_app([&](App& app) {
    // The last tick saw the clock an hour later than it reads now.
    app.clock_seen_at = now + 3600;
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
