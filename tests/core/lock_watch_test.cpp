// The running copy's watch over its lock file, the file a copy that must quit sets its state aside
// in, and the saves of copies that run without a working lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data_lock.hpp"
#include "datafile.hpp"
#include "engine.hpp"
#include "file_calls_seam.hpp"
#include "stored_data.hpp"
#include "support.hpp"
#include "tick.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1714543500;

// A copy in a process of its own that takes the lock and keeps it until the test ends.
class LockingCopy {
 public:
  explicit LockingCopy(const std::string& data) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      static DataLock kept;
      kept = lock_data_file(data);
      const char took = kept.state == LockState::held ? 'y' : 'n';
      (void)::write(ready[1], &took, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char took = 'n';
    if (pid_ > 0 && ::read(ready[0], &took, 1) != 1) took = 'n';
    ::close(ready[0]);
    took_ = took == 'y';
  }
  ~LockingCopy() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }
  LockingCopy(const LockingCopy&) = delete;
  LockingCopy& operator=(const LockingCopy&) = delete;

  bool took() const { return took_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool took_ = false;
};

Data one_record() {
  Data data;
  data.history.push_back({Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{1}}, "09:00", "09:25", 25,
                          {{"Editor", 1500}}, 1});
  return data;
}

// A copy as start-up leaves it: the data file read, the lock claimed.
App started_copy(const std::string& data) {
  LoadedData loaded = load_data_file(data, kNow);
  App app = build_app_state(std::move(loaded.data), data, false, test::clocks_at(kNow));
  app.data_lock = lock_data_file(data);
  app.data_seen = loaded.seen;
  return app;
}

using test::history_in;

// A lock file deleted under the copy is made and taken again at the next watch, a second after the
// last, so that a copy started later is kept out; in between nothing is looked at.
TEST(LockWatch, ALockFileDeletedIsTakenAgainWithinASecond) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  App app = started_copy(data);
  ASSERT_EQ(app.data_lock.state, LockState::held) << app.data_lock.reason;
  watch_data_lock(app, kNow);
  fs::remove(data + ".lock");
  testing::internal::CaptureStderr();
  watch_data_lock(app, kNow + 0.9);
  EXPECT_FALSE(fs::exists(data + ".lock")) << "looked before a second had passed";
  watch_data_lock(app, kNow + 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app.data_lock.state, LockState::held);
  EXPECT_EQ(test::read_file(data + ".lock"), std::to_string(::getpid()) + "\n");
  LockingCopy second(data);
  EXPECT_FALSE(second.took()) << "a copy started later took the lock";
  EXPECT_TRUE(may_save(app));
}

// Before the wall clock is first read the tick's instant stands still; the lock is watched all the
// same, a second of the steady clock apart.
TEST(LockWatch, TheLockIsWatchedBeforeTheWallClockIsFirstRead) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  LoadedData loaded = load_data_file(data, kNow);
  const double nan = std::nan("");
  App app = build_app_state(std::move(loaded.data), data, false, ClockReading{nan, 100});
  app.data_lock = lock_data_file(data);
  ASSERT_EQ(app.data_lock.state, LockState::held) << app.data_lock.reason;
  test::FakeProbe probe;
  tick_state(app, ClockReading{nan, 100.1}, probe);
  fs::remove(data + ".lock");
  tick_state(app, ClockReading{nan, 100.5}, probe);
  EXPECT_FALSE(fs::exists(data + ".lock")) << "looked before a second had passed";
  for (double t = 101.2; t < 103; t += 0.1) tick_state(app, ClockReading{nan, t}, probe);
  ASSERT_TRUE(app.wall_clock_unread);
  EXPECT_EQ(app.data_lock.state, LockState::held);
  EXPECT_EQ(test::read_file(data + ".lock"), std::to_string(::getpid()) + "\n");
  LockingCopy second(data);
  EXPECT_FALSE(second.took()) << "a copy started later took the lock";
}

// What the watch does when the file at the lock's name is not the one held: another copy's lock is
// given way to, and the copy quits with its state set aside; a name where no lock can be taken
// keeps the old lock and says so once; the held file itself, whatever its mode, is left alone.
TEST(LockWatch, WhatStandsAtTheLockFilesNameDecides) {
  struct Case {
    const char* what;
    std::function<void(const std::string& lock)> change;
    bool another_copy = false;  // a copy starts after the change and takes the new lock
    LockState after;
    std::string says{};
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const std::string&) {}, false, LockState::held},
      {"the held file made unreadable", [](const std::string& lock) { ::chmod(lock.c_str(), 0); }, false,
       LockState::held},
      {"deleted, and another copy started", [](const std::string& lock) { fs::remove(lock); }, true, LockState::taken},
      {"a link in its place",
       [](const std::string& lock) {
         fs::remove(lock);
         fs::create_symlink("elsewhere", lock);
       },
       false, LockState::unavailable,
       "nuvelara-kwint: cannot lock {lock} (a link, not a regular file), a second copy will not be kept out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    const std::string lock = data + ".lock";
    test::write_file(data, write_data(one_record()));
    App app = started_copy(data);
    ASSERT_EQ(app.data_lock.state, LockState::held) << app.data_lock.reason;
    c.change(lock);
    std::optional<LockingCopy> other;
    if (c.another_copy) {
      other.emplace(data);
      ASSERT_TRUE(other->took());
    }
    for (int watch = 1; watch <= 2; ++watch) {
      testing::internal::CaptureStderr();
      watch_data_lock(app, kNow + watch);
      std::string says = watch == 1 ? c.says : "";
      if (const auto at = says.find("{lock}"); at != std::string::npos) says.replace(at, 6, lock);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), says);
      EXPECT_EQ(app.data_lock.state, c.after);
    }
    // A lock that could not be taken again is kept: it may still guard the file.
    EXPECT_EQ(app.data_lock.fd.is_open(), c.after != LockState::taken);
    EXPECT_EQ(may_save(app), c.after != LockState::taken);
    if (!other) continue;

    // The copy that gives way quits: what it holds goes beside the data file, and the data file
    // stays the other copy's.
    app.data.history.push_back(app.data.history.front());
    testing::internal::CaptureStderr();
    save_state(app, kNow + 3);
    step_aside(app, kNow + 3);
    const std::string unsaved = dir / "data.unsaved-1714543503.json";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: another copy of the program (process " + std::to_string(other->pid()) + ") uses " +
                  data + ", quitting, unsaved state written to " + unsaved + "\n");
    EXPECT_EQ(history_in(unsaved).size(), 2u);
    EXPECT_EQ(history_in(data).size(), 1u);
    EXPECT_EQ(fs::status(unsaved).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

// The unsaved state never replaces a file: a name taken, by an earlier one or anything else, gives
// the next, as set-aside files do; where none can be written the line says why.
TEST(StepAside, TheUnsavedStateTakesAFreeNameOrTheLineSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> before;
    std::string written;  // the file it goes to; empty: none
    std::string says;     // after the line's "quitting without saving, "
  };
  const std::vector<Case> cases = {
      {"a free name", [](const std::string&) {}, "data.unsaved-1714543500.json",
       "unsaved state written to {dir}/data.unsaved-1714543500.json"},
      {"that name taken, and the next",
       [](const std::string& dir) {
         test::write_file(dir + "/data.unsaved-1714543500.json", "older");
         fs::create_symlink("nowhere", dir + "/data.unsaved-1714543500-1.json");
       },
       "data.unsaved-1714543500-2.json", "unsaved state written to {dir}/data.unsaved-1714543500-2.json"},
      {"a folder that refuses new files", [](const std::string& dir) { ::chmod(dir.c_str(), 0500); }, "",
       "cannot write the unsaved state to {dir}/data.unsaved-1714543500.json: Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (::geteuid() == 0 && c.written.empty()) continue;  // permissions do not bind the superuser
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    test::write_file(data, write_data(one_record()));
    App app = started_copy(data);
    // Another program writes the file; this copy's next save finds it.
    test::write_file(data + ".new", write_data(Data{}));
    fs::rename(data + ".new", data);
    app.data.settings.sound = false;
    save_state(app, kNow);
    ASSERT_FALSE(may_save(app));
    const auto before = test::names_in(dir.path());
    c.before(dir.path());
    testing::internal::CaptureStderr();
    step_aside(app, kNow);
    ::chmod(dir.path().c_str(), 0700);
    std::string says = c.says;
    if (const auto at = says.find("{dir}"); at != std::string::npos) says.replace(at, 5, dir.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: " + data + " was changed by another program since this copy last read or saved it, "
              "quitting without saving, " + says + "\n");
    EXPECT_EQ(test::read_file(data), write_data(Data{}));
    if (!c.written.empty()) {
      auto kept = parse_data(test::read_file(dir / c.written));
      ASSERT_TRUE(std::holds_alternative<Data>(kept));
      EXPECT_EQ(std::get<Data>(kept).history.size(), 1u);
      EXPECT_FALSE(std::get<Data>(kept).settings.sound);
    }
  }
}

// A copy that quits before its wall clock was ever read names the unsaved state by the clock as it
// reads then, not by the epoch; the saved timer it never took up goes aside as it was.
TEST(StepAside, TheUnsavedStateOfACopyThatNeverReadTheWallClockIsNamedByTheClock) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  Data saved = one_record();
  saved.timer = TimerSnapshot{};
  saved.timer->date = Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{1}};
  saved.timer->state.run = Run::running;
  saved.timer->state.remaining = 600;
  test::write_file(data, write_data(saved));
  LoadedData loaded = load_data_file(data, kNow);
  App app = build_app_state(std::move(loaded.data), data, false, ClockReading{std::nan(""), 100});
  app.data_lock = lock_data_file(data);
  app.data_seen = loaded.seen;
  ASSERT_TRUE(app.wall_clock_unread);
  test::write_file(data + ".new", write_data(Data{}));
  fs::rename(data + ".new", data);
  const double now = follow_clock(app, ClockReading{std::nan(""), 101});
  save_state(app, now);
  ASSERT_FALSE(may_save(app));
  testing::internal::CaptureStderr();
  const auto before = static_cast<long long>(unix_now());
  step_aside(app, now);
  const auto after = static_cast<long long>(unix_now());
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> asides = test::names_starting(dir.path(), "data.unsaved-");
  ASSERT_EQ(asides.size(), 1u);
  const long long secs = std::stoll(asides[0].substr(std::string("data.unsaved-").size()));
  EXPECT_GE(secs, before) << asides[0];
  EXPECT_LE(secs, after) << asides[0];
  auto kept = parse_data(test::read_file(dir / asides[0]));
  ASSERT_TRUE(std::holds_alternative<Data>(kept));
  EXPECT_EQ(std::get<Data>(kept).timer, saved.timer);
}

// A tool moves the held lock file away and back: the watch misses it at its name, and by the time
// it opens the name the held file is there again. This copy's own lock is no other copy's.
TEST(LockWatch, TheHeldFileBackAtItsNameIsNoOtherCopy) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  const std::string lock = data + ".lock";
  test::write_file(data, write_data(one_record()));
  App app = started_copy(data);
  ASSERT_EQ(app.data_lock.state, LockState::held) << app.data_lock.reason;
  fs::rename(lock, lock + ".away");
  testing::internal::CaptureStderr();
  {
    test::ArmedSeam seam({.folder = dir.path(), .swap_path = lock, .swap = [&] { fs::rename(lock + ".away", lock); }});
    watch_data_lock(app, kNow);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app.data_lock.state, LockState::held);
  EXPECT_TRUE(may_save(app));
  EXPECT_TRUE(lock_file_in_place(app.data_lock));
  LockingCopy second(data);
  EXPECT_FALSE(second.took()) << "a copy started later took the lock";
}

// A copy that may still save sets nothing aside.
TEST(StepAside, NothingForACopyThatMaySave) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  App app = started_copy(data);
  save_state(app, kNow);
  testing::internal::CaptureStderr();
  step_aside(app, kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"data.json", "data.json.lock"}));
}

// Two copies without a working lock (a FIFO at its name) save at once: the second, in a process of
// its own, is stopped for good just after it made its temporary file, while the first renames its
// own. Sharing one temporary name, the first would move the second's empty file over the data file.
TEST(LocklessSave, ACopyStoppedInItsSaveLeavesTheOtherCopysFileWholeAndItsOwnAlone) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  test::write_file(data, write_data(one_record()));
  ASSERT_EQ(::mkfifo((data + ".lock").c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  App first = started_copy(data), second = started_copy(data);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_EQ(first.data_lock.state, LockState::unavailable);
  ASSERT_EQ(second.data_lock.state, LockState::unavailable);
  first.data.history.push_back(first.data.history.front());

  int made[2];
  ASSERT_EQ(::pipe(made), 0);
  pid_t stopped = -1;
  char said = 0;
  {
    test::ArmedSeam seam({.folder = dir.path(), .before_rename = [&] {
                            std::fflush(nullptr);
                            stopped = ::fork();
                            if (stopped == 0) {
                              ::close(made[0]);
                              test::ArmedSeam held({.folder = dir.path(),
                                                    .opened_prefix = data + ".tmp",
                                                    .after_open = [&] {
                                                      (void)::write(made[1], "m", 1);
                                                      for (;;) ::pause();
                                                    }});
                              save_state(second, kNow);
                              (void)::write(made[1], "n", 1);
                              ::_exit(0);
                            }
                            ::close(made[1]);
                            if (::read(made[0], &said, 1) != 1) said = 0;
                          }});
    save_state(first, kNow);
  }
  ::close(made[0]);
  ASSERT_GT(stopped, 0);
  const std::vector<Record> history = history_in(data);
  const std::vector<std::string> names = test::names_in(dir.path());
  ::kill(stopped, SIGKILL);
  ::waitpid(stopped, nullptr, 0);
  ASSERT_EQ(said, 'm') << "the second copy made no temporary file";
  EXPECT_EQ(history.size(), 2u) << "the data file is not the first copy's save";
  // The second copy's temporary file is its own, and still there.
  EXPECT_EQ(names, (std::vector<std::string>{"data.json", "data.json.lock",
                                             "data.json.tmp-" + std::to_string(stopped) + "-0"}));
  EXPECT_EQ(test::read_file(dir / ("data.json.tmp-" + std::to_string(stopped) + "-0")), "");
}

// Another writer saves while a copy writes its temporary file: another copy where no lock works
// (a FIFO at its name), or a tool while the lock is held. The copy looks again before its rename,
// so the other writer's file stays and the copy quits with its own state set aside.
TEST(LocklessSave, AFileSavedByAnotherWhileTheTemporaryFileIsWrittenIsNotReplaced) {
  for (const bool lock_works : {false, true}) {
    SCOPED_TRACE(lock_works ? "a tool, the lock held" : "another copy, no working lock");
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    test::write_file(data, write_data(one_record()));
    if (!lock_works) {
      ASSERT_EQ(::mkfifo((data + ".lock").c_str(), 0600), 0);
    }
    testing::internal::CaptureStderr();
    App first = started_copy(data);
    std::optional<App> second;
    if (!lock_works) second = started_copy(data);
    (void)testing::internal::GetCapturedStderr();
    ASSERT_EQ(first.data_lock.state, lock_works ? LockState::held : LockState::unavailable);
    first.data.history.push_back(first.data.history.front());
    Data theirs = one_record();
    for (int i = 0; i < 2; ++i) theirs.history.push_back(theirs.history.front());
    {
      test::ArmedSeam seam({.folder = dir.path(), .opened_prefix = data + ".tmp", .after_open = [&] {
                              if (second) {
                                second->data = theirs;
                                save_state(*second, kNow);
                              } else {
                                test::write_file(data + ".new", write_data(theirs));
                                fs::rename(data + ".new", data);
                              }
                            }});
      testing::internal::CaptureStderr();
      save_state(first, kNow);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(history_in(data).size(), 3u) << "the other writer's file was replaced";
    EXPECT_FALSE(may_save(first));
    EXPECT_EQ(test::names_in(dir.path()), (std::vector<std::string>{"data.json", "data.json.lock"}));
    testing::internal::CaptureStderr();
    step_aside(first, kNow);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(" was changed by another program"), std::string::npos) << said;
    EXPECT_EQ(history_in(dir / "data.unsaved-1714543500.json").size(), 2u);
  }
}

// Without a working lock, a temporary name taken (by a killed run whose process id came back) is
// passed over, never removed; with the lock held, the one temporary name is used.
TEST(LocklessSave, ATakenTemporaryNameIsPassedOverAndTheHeldLockKeepsTheOneName) {
  for (const bool lock_works : {true, false}) {
    SCOPED_TRACE(lock_works ? "lock held" : "no working lock");
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    if (!lock_works) {
      ASSERT_EQ(::mkfifo((data + ".lock").c_str(), 0600), 0);
    }
    const std::string left = dir / ("data.json.tmp-" + std::to_string(::getpid()) + "-0");
    test::write_file(left, "left by a killed run");
    testing::internal::CaptureStderr();
    App app = started_copy(data);
    std::vector<std::string> calls;
    {
      test::ArmedSeam seam({.folder = dir.path()});
      save_state(app, kNow);
      calls = seam.calls();
    }
    (void)testing::internal::GetCapturedStderr();
    const std::string tmp = lock_works ? "data.json.tmp" : "data.json.tmp-" + std::to_string(::getpid()) + "-1";
    EXPECT_NE(std::find(calls.begin(), calls.end(), "rename " + tmp + " data.json"), calls.end())
        << testing::PrintToString(calls);
    EXPECT_EQ(test::read_file(left), "left by a killed run");
    EXPECT_TRUE(fs::exists(data));
  }
}

}  // namespace
}  // namespace nk
