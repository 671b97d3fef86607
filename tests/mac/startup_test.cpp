// Entry, start-up and shutdown on the simulated desktop.
#include <sys/wait.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <thread>

#include "../core/support.hpp"
#include "program_home.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using StartUp = Shell;

TEST_F(StartUp, WithoutSwitchesInstallsStateAndHandlesAndShowsTheSymbolOnly) {
  launch();
  EXPECT_EQ(macsim::desk().activation_policy, 1);
  {
    auto app = APP.borrow();
    ASSERT_TRUE(app->has_value());
    EXPECT_FALSE((*app)->demo);
    EXPECT_EQ((*app)->engine.secs_per_minute, 60);
    EXPECT_EQ((*app)->engine.run_state.run, Run::idle);
    EXPECT_EQ((*app)->data_path, data_path());
  }
  {
    auto ui = UI.borrow();
    ASSERT_TRUE(ui->has_value());
    EXPECT_TRUE((*ui)->status_item);
    EXPECT_TRUE((*ui)->tick_timer);
    EXPECT_EQ((*ui)->delegate.get(), macsim::application_delegate());
  }
  // Before the first tick: the symbol of an idle focus phase, no text while the disc shows it.
  EXPECT_EQ(macsim::status_image(), "timer");
  EXPECT_TRUE(macsim::status_image_template());
  EXPECT_EQ(macsim::status_title(), "");
  EXPECT_EQ(macsim::status_font(), "monospaced-digit 13 0");
  EXPECT_EQ(macsim::status_image_position(), 7);
  EXPECT_EQ(object_getClassName(macsim::application_delegate()), std::string("NKAppDelegate"));

  auto timers = macsim::timers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_DOUBLE_EQ(timers[0].interval, 0.1);
  EXPECT_TRUE(timers[0].repeats);
  EXPECT_TRUE(timers[0].common_modes);
  EXPECT_EQ(timers[0].selector, "tick:");
  EXPECT_EQ(timers[0].target, macsim::application_delegate());

  // Nothing in a normal start-up writes the data file, and nothing chimes.
  EXPECT_FALSE(data_file_exists());
  EXPECT_TRUE(chimes().empty());
}

TEST_F(StartUp, DemoSwitchSetToTheEmptyStringStartsTheTimerAndChimes) {
  setenv("NUVELARA_KWINT_DEMO", "", 1);
  launch();
  {
    auto app = APP.borrow();
    ASSERT_TRUE(app->has_value());
    EXPECT_TRUE((*app)->demo);
    EXPECT_EQ((*app)->engine.secs_per_minute, 1);
    EXPECT_EQ((*app)->engine.run_state.run, Run::running);
  }
  EXPECT_EQ(macsim::status_image(), "timer");
  EXPECT_EQ(macsim::status_title(), " 0:25");
  EXPECT_EQ(chimes(1), std::vector<Sound>{Sound::start});
  // The start saved the file; the menu offers no update.
  EXPECT_TRUE(data_file_exists());
  for (const auto& line : macsim::open_status_menu()) EXPECT_EQ(line.title.find("обновлен"), std::string::npos);
}

TEST_F(StartUp, ATimerSavedTodayIsRestoredOutsideDemoModeOnly) {
  Data data;
  TimerSnapshot snapshot;
  snapshot.date = local_from_unix_secs(unix_now()).date;
  snapshot.state = Saved{Phase::short_break, Run::paused, 90.2, 1};
  data.timer = snapshot;
  write_data_file(data);

  launch();
  {
    auto app = APP.borrow();
    EXPECT_EQ((*app)->engine.phase, Phase::short_break);
    EXPECT_EQ((*app)->engine.run_state.run, Run::paused);
  }
  EXPECT_EQ(macsim::status_image(), "pause.circle");
  EXPECT_EQ(macsim::status_title(), " 1:31");

  TearDown();
  SetUp();
  write_data_file(data);
  setenv("NUVELARA_KWINT_DEMO", "1", 1);
  launch();
  auto app = APP.borrow();
  EXPECT_EQ((*app)->engine.phase, Phase::focus);
  EXPECT_EQ((*app)->engine.run_state.run, Run::running);
}

TEST_F(StartUp, HiddenDiscShowsTheTimeOfTheIdleFocusPhase) {
  Data data;
  data.settings.show_disc = false;
  write_data_file(data);
  launch();
  EXPECT_EQ(macsim::status_image(), "timer");
  EXPECT_EQ(macsim::status_title(), " 25:00");
}

TEST_F(StartUp, SwitchesAreReadByPresenceAlone) {
  EXPECT_FALSE(read_switches().demo);
  EXPECT_FALSE(read_switches().open_stats);
  EXPECT_FALSE(read_switches().open_settings);
  setenv("NUVELARA_KWINT_OPEN_STATS", "", 1);
  setenv("NUVELARA_KWINT_OPEN_SETTINGS", "", 1);
  setenv("NUVELARA_KWINT_DEMO", "", 1);
  EXPECT_TRUE(read_switches().demo);
  EXPECT_TRUE(read_switches().open_stats);
  EXPECT_TRUE(read_switches().open_settings);
}

TEST_F(StartUp, OldUsageAndSpansArePrunedAtStartUpWithoutSaving) {
  Data data;
  Date today = local_from_unix_secs(unix_now()).date;
  data.usage.push_back(Usage{add_days(today, -121), "Old", "", 5});
  data.usage.push_back(Usage{add_days(today, -1), "New", "", 5});
  data.spans.push_back(Span{add_days(today, -200), SpanKind::focus, 0, 60});
  write_data_file(data);
  launch();
  with_app([](App& app) {
    ASSERT_EQ(app.data.usage.size(), 1u);
    EXPECT_EQ(app.data.usage[0].app, "New");
    EXPECT_TRUE(app.data.spans.empty());
  });
  EXPECT_EQ(read_data_file().usage.size(), 2u);
}

TEST_F(StartUp, QuittingAtOnceLeavesADataFileWrittenByShutdown) {
  launch();
  EXPECT_FALSE(data_file_exists());
  ASSERT_TRUE(macsim::pick({"Выйти"}));
  EXPECT_EQ(macsim::desk().terminations, 1);
  EXPECT_TRUE(data_file_exists());
  EXPECT_EQ(read_data_file().settings, Settings{});
}

// A data folder that cannot hold the file makes every save print one line: the lines count saves.
int failed_saves(const std::string& err) {
  int n = 0;
  for (std::size_t at = 0; (at = err.find("nuvelara-kwint: cannot save", at)) != std::string::npos; ++at) ++n;
  return n;
}

// A data file that can be neither read as data nor set aside is left alone for the whole run: the
// shutdown's save says so instead of replacing it.
TEST_F(StartUp, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  std::filesystem::create_directories(std::filesystem::path(data_path()).parent_path());
  { std::ofstream(data_path()) << "[1]"; }
  // HOME padded with "/." until the temporary file's path is the longest a path may be: every
  // set-aside path is longer, so the file can be saved but not set aside.
  std::string home = home_;
  const std::size_t longest =
      PATH_MAX - 1 - std::string("/Library/Application Support/Nuvelara Kwint/data.json.tmp").size();
  while (home.size() + 2 <= longest) home += "/.";
  if (home.size() < longest) home += "/";
  setenv("HOME", home.c_str(), 1);
  testing::internal::CaptureStderr();
  launch();
  shut_down();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot move it aside"), std::string::npos) << err;
  EXPECT_EQ(failed_saves(err), 1) << err;
  std::ifstream in(data_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[1]");
}

TEST_F(StartUp, ShutdownSavesTwiceWithARecordedSpanAndOnceWithout) {
  launch();
  std::filesystem::create_directories(data_path());  // a folder where the file should be
  double now = unix_now();
  with_app([&](App& app) {
    app.open_span = OpenSpan{SpanKind::focus, now - 30, now - 2};
    app.pending_samples.push_back(Usage{local_from_unix_secs(now).date, "Editor", "notes", 3});
  });
  testing::internal::CaptureStderr();
  shut_down();
  EXPECT_EQ(failed_saves(testing::internal::GetCapturedStderr()), 2);
  with_app([&](App& app) {
    EXPECT_FALSE(app.open_span.kind.has_value());
    EXPECT_TRUE(app.pending_samples.empty());
    ASSERT_EQ(app.data.usage.size(), 1u);
    EXPECT_EQ(app.data.usage[0].app, "Editor");
    // The span ends at its last confirmation, not at the quit.
    ASSERT_FALSE(app.data.spans.empty());
    EXPECT_NEAR(app.data.spans.back().end - app.data.spans.back().start, 28, 1);
  });

  with_app([&](App& app) { app.open_span = OpenSpan{SpanKind::idle, now - 0.5, now}; });
  testing::internal::CaptureStderr();
  shut_down();
  EXPECT_EQ(failed_saves(testing::internal::GetCapturedStderr()), 1);
}

TEST_F(StartUp, ShutdownCommitsHeldSamplesAndTheOpenSpanBeforeItsSave) {
  launch();
  double now = unix_now();
  Date today = local_from_unix_secs(now).date;
  with_app([&](App& app) {
    app.open_span = OpenSpan{SpanKind::idle, now - 12, now - 2};
    app.pending_samples.push_back(Usage{today, "Editor", "notes", 3});
  });
  shut_down();
  // What the last save wrote: the session's idle seconds and applications include the span and
  // the samples, so they were committed before it.
  Data saved = read_data_file();
  ASSERT_TRUE(saved.timer.has_value());
  EXPECT_NEAR(saved.timer->session_idle_secs, 10, 1e-6);
  ASSERT_EQ(saved.timer->session_apps.size(), 1u);
  EXPECT_EQ(saved.timer->session_apps[0].app, "Editor");
  EXPECT_EQ(saved.timer->session_apps[0].secs, 3);
  ASSERT_EQ(saved.usage.size(), 1u);
  EXPECT_EQ(saved.usage[0].app, "Editor");
  std::uint32_t idle = 0;
  for (const Span& span : saved.spans)
    if (span.kind == SpanKind::idle) idle += span.end - span.start;
  EXPECT_NEAR(idle, 10, 1);
}

TEST_F(StartUp, ShutdownBeforeStartUpChangesNothing) {
  shut_down();
  EXPECT_FALSE(APP.borrow()->has_value());
  EXPECT_FALSE(data_file_exists());
}

TEST_F(StartUp, ARunWithoutStateIsHarmless) {
  // Ticks, refreshes and menus before start-up installed a state do nothing.
  on_tick();
  refresh_status_item();
  EXPECT_EQ(macsim::desk().status_changes, 0);
}

TEST(StartUpDeathTest, RunAppOffTheMainThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread other([] { run_app(); });
        other.join();
      },
      "nuvelara-kwint: must run on the main thread");
}

// The program itself, run on macsim with the demo script: exits 0 and leaves a readable data file.
TEST_F(StartUp, TheProgramRunsTheDemoScriptAndLeavesAReadableDataFile) {
  std::string transcript = home_ + "/transcript.txt";
  std::string command = "env HOME='" + home_ + "' NUVELARA_KWINT_DEMO= MACSIM_SCRIPT='" NK_RUN_SCRIPT "' MACSIM_SHOTS='" +
                        home_ + "' '" NK_PROGRAM "' >'" + transcript + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  // The transcript holds the reason of a failed run, a sanitizer's report included.
  ASSERT_TRUE(WIFEXITED(status)) << text.str();
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
  EXPECT_NE(text.str().find("status item: [timer] \" 0:24\""), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("status item: [pause.circle]"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("sound: "), std::string::npos) << text.str();
  // After the reset, the shortcut starts the idle timer.
  EXPECT_NE(text.str().find("hot key ⌃⌥P pressed\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("process ends"), std::string::npos) << text.str();
  // The focus ended in a break, and the disc's pictures were taken.
  EXPECT_NE(text.str().find("status item: [cup.and.saucer]"), std::string::npos) << text.str();
  for (const char* shot : {"demo-running-focus.png", "demo-auto-paused.png", "demo-short-break.png"})
    EXPECT_TRUE(std::filesystem::exists(home_ + "/" + shot)) << shot;

  Data data = read_data_file();
  // Demo mode leaves the saved timer as loaded: none in a fresh home.
  EXPECT_FALSE(data.timer.has_value());
  EXPECT_EQ(data.settings, Settings{});
}

// Memory running out while the data file is read ends the program with one line, and the file is
// neither set aside nor written over.
TEST_F(StartUp, TheProgramEndsWhenMemoryRunsOutReadingTheDataFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit this test sets";
#endif
  // The address space the program takes by itself, without a data file, once it has started.
  std::uint64_t own_kib = 0;
  {
    Home base;
    const pid_t pid = base.start("base", base.await("measured") + "quit\n");
    KillOnExit guard{pid};
    ASSERT_TRUE(runs_until(pid, [&] { return base.file("base.transcript").find("> await ") != std::string::npos; }))
        << base.file("base.err");
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmPeak:", 0) == 0) own_kib = std::stoull(line.substr(7));
    base.go("measured");
    ASSERT_TRUE(quits_cleanly(pid, guard, base, "base"));
  }
  ASSERT_GT(own_kib, 0u);

  // 128 MiB of history records in the array form, which take three times that and more once read.
  std::string text = "{\"history\": [";
  const std::string record = "[\"2024-05-01\",\"09:00\",\"09:25\",25],";
  text.reserve((std::size_t{128} << 20) + record.size());
  while (text.size() < (std::size_t{128} << 20)) text += record;
  text.back() = ']';
  text += '}';
  std::filesystem::create_directories(std::filesystem::path(data_path()).parent_path());
  write_file(data_path(), text);

  const std::string log = home_ + "/stderr.txt";
  const std::string script = home_ + "/quit.macsim";
  write_file(script, "quit\n");
  // Room for the program, the file's bytes and a little more, not for what they become.
  const std::uint64_t limit_kib = own_kib + (text.size() >> 10) + (64u << 10);
  const std::string command = "ulimit -v " + std::to_string(limit_kib) + " && env -u NUVELARA_KWINT_DEMO HOME='" + home_ + "' MACSIM_SCRIPT='" +
                              script + "' '" NK_PROGRAM "' >/dev/null 2>'" + log + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << read_file(log);
  EXPECT_EQ(WEXITSTATUS(status), 1) << read_file(log);
  EXPECT_EQ(read_file(log), "nuvelara-kwint: " + data_path() + " unreadable (out of memory), left as it is\n");
  EXPECT_TRUE(read_file(data_path()) == text) << "the data file changed";
  for (const std::string& name : names_in(std::filesystem::path(data_path()).parent_path()))
    EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
}

}  // namespace
}  // namespace nk::test
