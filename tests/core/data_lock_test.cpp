// The data file's lock: held by one process at a time, dropped with the process however it ends,
// and taken only on a regular file at its name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data_lock.hpp"
#include "datafile.hpp"
#include "engine.hpp"
#include "file_calls_seam.hpp"
#include "file_kinds.hpp"
#include "support.hpp"
#include "unprivileged.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;

// Another process: forked, it runs `take` (true when it now holds a lock) and then waits until the
// test ends it, by letting it exit or by SIGKILL.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<bool()>& take) {
    int ready[2], stay[2];
    if (::pipe(ready) != 0 || ::pipe(stay) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stay[1]);
      const char took = take() ? 'y' : 'n';
      (void)::write(ready[1], &took, 1);
      char c;
      (void)::read(stay[0], &c, 1);  // returns once the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stay[0]);
    char took = 'n';
    if (pid_ > 0 && ::read(ready[0], &took, 1) != 1) took = 'n';
    ::close(ready[0]);
    took_ = took == 'y';
    stay_ = stay[1];
  }
  ~OtherProcess() { end(true); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  bool took() const { return took_; }
  pid_t pid() const { return pid_; }
  // Ends it and waits until it is gone.
  void end(bool kill) {
    if (pid_ <= 0) return;
    if (kill) ::kill(pid_, SIGKILL);
    ::close(stay_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stay_ = -1;
  bool took_ = false;
};

// keep_data_lock as a save calls it, with the data file's final target found first.
void keep_before_save(DataLock& lock, const std::string& data) {
  std::string target;
  ASSERT_TRUE(is_ok(final_target(data, target)));
  keep_data_lock(lock, data, target);
}

// Takes the lock and keeps it for the rest of the process: for the body of an OtherProcess.
bool take_and_keep(const std::string& data) {
  static DataLock kept;
  kept = lock_data_file(data);
  return kept.state == LockState::held;
}

std::string lock_path_in(const std::string& dir) { return dir + "/data.json.lock"; }

TEST(DataLock, OnTheFirstStartMakesTheFolderAndHoldsANewPrivateFileNamingThisProcess) {
  test::ScratchDir home;
  const std::string data = home / "Library/Application Support/Nuvelara Kwint/data.json";
  const DataLock lock = lock_data_file(data);
  ASSERT_EQ(lock.state, LockState::held) << lock.reason;
  EXPECT_EQ(lock_message(lock, data), std::nullopt);
  const std::string path = lock_file_path(data);
  EXPECT_EQ(path, data + ".lock");
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(test::read_file(path), std::to_string(::getpid()) + "\n");
  // Programs the shell starts do not inherit it.
  EXPECT_NE(::fcntl(lock.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  // Only the lock file is made: the data file is written by the first save, as before.
  EXPECT_FALSE(fs::exists(data));
}

TEST(DataLock, IsTakenWhileAnotherProcessHoldsItAndFreeOnceThatProcessEndsHoweverItEnds) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "the holder is killed with SIGKILL" : "the holder exits");
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    // An earlier run's file, naming a process long gone, is no obstacle.
    test::write_file(lock_path_in(dir.path()), "999999\n");
    OtherProcess other([&] { return take_and_keep(data); });
    ASSERT_TRUE(other.took());

    const DataLock taken = lock_data_file(data);
    EXPECT_EQ(taken.state, LockState::taken);
    EXPECT_FALSE(taken.fd.is_open());
    EXPECT_EQ(taken.holder, other.pid());
    EXPECT_EQ(lock_message(taken, data), "another copy of the program (process " +
                                             std::to_string(other.pid()) + ") uses " + data + ", quitting");
    // Finding it taken writes nothing.
    EXPECT_EQ(test::read_file(lock_path_in(dir.path())), std::to_string(other.pid()) + "\n");

    other.end(kill);
    const DataLock held = lock_data_file(data);
    EXPECT_EQ(held.state, LockState::held) << held.reason;
    EXPECT_EQ(test::read_file(lock_path_in(dir.path())), std::to_string(::getpid()) + "\n");
  }
}

// A process id that no process has any more: a child's, once it has been waited for.
pid_t gone_process_id() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(DataLock, TheOtherCopyIsNamedOnlyWhenItsFileHoldsTheIdOfAProcessThatExists) {
  struct Case {
    std::string bytes;
    std::optional<pid_t> holder;
  };
  const pid_t live = ::getpid();
  const Case cases[] = {
      {std::to_string(live) + "\n", live},
      // The holder has locked and not yet written its id: the previous run's is still there.
      {std::to_string(gone_process_id()) + "\n", std::nullopt},
      {"", std::nullopt},                // locked, its id not yet written
      {"4242", std::nullopt},            // being written
      {"42x\n", std::nullopt},
      {"0\n", std::nullopt},             // no process has id 0
      {"-5\n", std::nullopt},
      {"99999999999\n", std::nullopt},  // beyond any process id
      {"\x1b]0;x\x07\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    const std::string path = lock_path_in(dir.path());
    test::write_file(path, c.bytes);
    OtherProcess other([&] {
      const int fd = ::open(path.c_str(), O_RDWR);
      return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
    ASSERT_TRUE(other.took());
    const DataLock lock = lock_data_file(data);
    EXPECT_EQ(lock.state, LockState::taken);
    EXPECT_EQ(lock.holder, c.holder);
    if (!c.holder) {
      EXPECT_EQ(lock_message(lock, data), "another copy of the program uses " + data + ", quitting");
    }
    EXPECT_EQ(test::read_file(path), c.bytes);
  }
}

using test::Found;

// The type of what is at a path, its size and the device it stands for.
std::optional<Found> found_at(const std::string& path) { return test::found_at(path, S_IFMT); }

TEST(DataLock, OnlyARegularFileAtItsNameIsLockedAndNothingElseThereIsOpenedOrWritten) {
  struct Case {
    const char* what;
    // Puts the thing at dir/data.json.lock; false when it cannot be made here.
    std::function<bool(const std::string& dir)> make;
    const char* other;   // a second path whose file must keep its bytes ("" for none)
    const char* reason;  // why no lock is taken; nullptr: the lock is held
  };
  auto at = [](const std::string& dir) { return lock_path_in(dir); };
  auto zero_device = [](const std::string& path) {
    return test::make_device_node(path, test::DeviceLike::zero_device);
  };
  const Case cases[] = {
      {"a FIFO", [&](const std::string& dir) { return ::mkfifo(at(dir).c_str(), 0600) == 0; }, "",
       "a FIFO, not a regular file"},
      {"a socket", [&](const std::string& dir) { return test::make_socket(at(dir)); }, "",
       "a socket, not a regular file"},
      {"a folder", [&](const std::string& dir) { return fs::create_directory(at(dir)); }, "",
       "a folder, not a regular file"},
      {"a zero-like device (skipped unless root may make one)",
       [&](const std::string& dir) { return zero_device(at(dir)); }, "", "a character device, not a regular file"},
      {"a link to a zero-like device (skipped unless root may make one)",
       [&](const std::string& dir) {
         if (!zero_device(dir + "/zero")) return false;
         fs::create_symlink("zero", at(dir));
         return true;
       },
       "", "a link, not a regular file"},
      {"a link to a regular file",
       [&](const std::string& dir) {
         test::write_file(dir + "/kept.txt", "the user's own\n");
         fs::create_symlink("kept.txt", at(dir));
         return true;
       },
       "kept.txt", "a link, not a regular file"},
      {"a dangling link",
       [&](const std::string& dir) {
         fs::create_symlink("made-through-the-link", at(dir));
         return true;
       },
       "made-through-the-link", "a link, not a regular file"},
      {"a looping link",
       [&](const std::string& dir) {
         fs::create_symlink("data.json.lock", at(dir));
         return true;
       },
       "", "a link, not a regular file"},
      {"a regular file with a second name: locked, and its bytes left alone",
       [&](const std::string& dir) {
         test::write_file(dir + "/kept.txt", "the user's own\n");
         return ::link((dir + "/kept.txt").c_str(), at(dir).c_str()) == 0;
       },
       "kept.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    if (!c.make(dir.path())) {
      test::say_skipped(c.what);
      continue;
    }
    const std::string other = *c.other ? dir / c.other : "";
    // As a user whom permissions bind, so that a faulty open cannot write into a device.
    test::give_to_unprivileged_user(dir.path());
    test::as_unprivileged_user(dir.path(), [&] {
      const std::optional<Found> before = found_at(lock_path_in(dir.path()));
      const std::optional<Found> other_before = other.empty() ? std::nullopt : found_at(other);
      const std::string other_bytes = other.empty() ? "" : test::read_file(other);
      test::Watchdog watchdog;
      const DataLock lock = lock_data_file(data);
          if (c.reason) {
        EXPECT_EQ(lock.state, LockState::unavailable);
        EXPECT_FALSE(lock.fd.is_open());
        EXPECT_EQ(lock.reason, c.reason);
        EXPECT_EQ(lock_message(lock, data), "cannot lock " + data + ".lock (" + c.reason +
                                                "), a second copy will not be kept out");
      } else {
        EXPECT_EQ(lock.state, LockState::held) << lock.reason;
      }
      EXPECT_EQ(found_at(lock_path_in(dir.path())), before);
      if (!other.empty()) {
        EXPECT_EQ(found_at(other), other_before);
        if (other_before) {
          EXPECT_EQ(test::read_file(other), other_bytes);
        }
      }
      EXPECT_FALSE(fs::exists(data));
    });
  }
}

TEST(DataLock, WithoutAFolderItMayWriteInNoLockIsTakenAndTheLineSaysWhy) {
  struct Case {
    const char* what;
    const char* data;       // the data file, below the test folder
    const char* read_only;  // the folder made read-only, below the test folder
  };
  const Case cases[] = {
      {"a read-only data folder", "data/data.json", "data"},
      {"a missing data folder in a read-only folder", "home/data/data.json", "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string data = dir / c.data;
    fs::create_directories(dir / c.read_only);
    test::give_to_unprivileged_user(dir.path());
    ASSERT_EQ(::chmod((dir / c.read_only).c_str(), 0500), 0);
    test::as_unprivileged_user(dir.path(), [&] {
      const DataLock lock = lock_data_file(data);
          EXPECT_EQ(lock.state, LockState::unavailable);
      EXPECT_EQ(lock.reason, "Permission denied (os error 13)");
      EXPECT_EQ(lock_message(lock, data), "cannot lock " + data +
                                              ".lock (Permission denied (os error 13)), a second copy will not "
                                              "be kept out");
      EXPECT_FALSE(fs::exists(fs::path(data).parent_path() / "data.json.lock"));
    });
  }
}

// Two paths that reach one data file through links, as two HOMEs whose data.json lead to one file:
// the lock sits beside that file, so the second copy meets the first one's lock.
TEST(DataLock, PathsThatReachOneFileMeetOneLock) {
  test::ScratchDir dir;
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_symlink("../shared/data.json", dir / "a/data.json");
  fs::create_symlink(dir / "shared/data.json", dir / "b/data.json");
  OtherProcess other([&] { return take_and_keep(dir / "a/data.json"); });
  ASSERT_TRUE(other.took());
  const DataLock lock = lock_data_file(dir / "b/data.json");
  EXPECT_EQ(lock.state, LockState::taken);
  EXPECT_EQ(lock.path, dir / "shared/data.json.lock");
  EXPECT_EQ(lock.holder, other.pid());
  EXPECT_EQ(test::names_in(dir / "a"), std::vector<std::string>{"data.json"});
}

// A lock file its owner may not write (mode 0444) is locked through a descriptor for reading: a
// second copy is still kept out, and the file keeps its bytes. Its holder could not write its id
// there either, so the second copy names no process, not the one the old bytes name.
TEST(DataLock, AFileItsOwnerMayNotWriteStillKeepsASecondCopyOut) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  const std::string path = lock_path_in(dir.path());
  test::write_file(path, "1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  test::give_to_unprivileged_user(dir.path());
  test::as_unprivileged_user(dir.path(), [&] {
    const DataLock lock = lock_data_file(data);
    ASSERT_EQ(lock.state, LockState::held) << lock.reason;
    EXPECT_EQ(lock_message(lock, data), std::nullopt);
    OtherProcess other([&] {
      const DataLock found = lock_data_file(data);
      return found.state == LockState::taken && !found.holder;
    });
    EXPECT_TRUE(other.took()) << "a second copy took the lock, or named process 1";
    EXPECT_EQ(test::read_file(path), "1\n");
  });
}

// Before a save the held lock is checked against the file at its name; one deleted with its folder
// or replaced is taken again, unless another copy took the new one first.
TEST(DataLock, ALockFileGoneFromItsNameIsTakenAgainBeforeASave) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> change;
    bool other_copy_starts;  // after the change, another copy takes the lock
    LockState after;
  };
  const Case cases[] = {
      {"nothing changed", [](const std::string&) {}, false, LockState::held},
      {"the folder deleted", [](const std::string& folder) { fs::remove_all(folder); }, false, LockState::held},
      {"the file replaced",
       [](const std::string& folder) {
         test::write_file(folder + "/new", "");
         fs::rename(folder + "/new", lock_path_in(folder));
       },
       false, LockState::held},
      {"the folder deleted and another copy started", [](const std::string& folder) { fs::remove_all(folder); }, true,
       LockState::taken},
      {"the file replaced and another copy started",
       [](const std::string& folder) {
         test::write_file(folder + "/new", "");
         fs::rename(folder + "/new", lock_path_in(folder));
       },
       true, LockState::taken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir home;
    const std::string folder = home / "Nuvelara Kwint";
    const std::string data = folder + "/data.json";
    DataLock lock = lock_data_file(data);
    ASSERT_EQ(lock.state, LockState::held) << lock.reason;
    c.change(folder);
    std::optional<OtherProcess> other;
    if (c.other_copy_starts) {
      other.emplace([&] { return take_and_keep(data); });
      ASSERT_TRUE(other->took());
    }
    keep_before_save(lock, data);
    EXPECT_EQ(lock.state, c.after);
    if (c.after == LockState::held) {
      // The file at the name is the one held, and names this process.
      struct stat at_name{}, held{};
      ASSERT_EQ(::lstat(lock_path_in(folder).c_str(), &at_name), 0);
      ASSERT_EQ(::fstat(lock.fd.get(), &held), 0);
      EXPECT_EQ(at_name.st_ino, held.st_ino);
      EXPECT_EQ(test::read_file(lock_path_in(folder)), std::to_string(::getpid()) + "\n");
      // A second copy is kept out by it.
      OtherProcess second([&] { return lock_data_file(data).state == LockState::taken; });
      EXPECT_TRUE(second.took());
    } else {
      EXPECT_FALSE(lock.fd.is_open());
      EXPECT_EQ(lock.holder, other->pid());
      EXPECT_EQ(lock_message(lock, data), "another copy of the program (process " +
                                              std::to_string(other->pid()) + ") uses " + data + ", quitting");
    }
  }
}

// "home/data.json", a link to the data file "shared/data.json" in `dir`.
std::string linked_data_file(const test::ScratchDir& dir) {
  fs::create_directories(dir / "shared");
  fs::create_directories(dir / "home");
  test::write_file(dir / "shared/data.json", "{}");
  const std::string data = dir / "home/data.json";
  fs::create_symlink(dir / "shared/data.json", data);
  return data;
}

// A data file reached through a link is locked beside the link's target. When the link goes, the
// next save writes a plain file at the link's old place: the lock moves beside it first, so that a
// copy started since on that place is met.
TEST(DataLock, ALinkRemovedFromTheDataFilesPlaceMovesTheLockBeforeASave) {
  for (const bool other_copy_starts : {false, true}) {
    SCOPED_TRACE(other_copy_starts ? "another copy started" : "no other copy");
    test::ScratchDir dir;
    const std::string data = linked_data_file(dir);
    DataLock lock = lock_data_file(data);
    ASSERT_EQ(lock.state, LockState::held) << lock.reason;
    ASSERT_EQ(lock.path, lock_path_in(dir / "shared"));
    fs::remove(data);
    std::optional<OtherProcess> other;
    if (other_copy_starts) {
      other.emplace([&] { return take_and_keep(data); });
      ASSERT_TRUE(other->took());
    }
    keep_before_save(lock, data);
    EXPECT_EQ(lock.path, lock_path_in(dir / "home"));
    if (other_copy_starts) {
      EXPECT_EQ(lock.state, LockState::taken);
      EXPECT_EQ(lock.holder, other->pid());
    } else {
      EXPECT_EQ(lock.state, LockState::held);
      OtherProcess second([&] { return lock_data_file(data).state == LockState::taken; });
      EXPECT_TRUE(second.took());
    }
  }
}

// A link written anew to the same file by another path keeps the lock it held: the lock file is the
// same, and locking it a second time would fail against this process's own lock.
TEST(DataLock, ALinkRewrittenToTheSameFileKeepsTheLock) {
  test::ScratchDir dir;
  const std::string data = linked_data_file(dir);
  DataLock lock = lock_data_file(data);
  ASSERT_EQ(lock.state, LockState::held) << lock.reason;
  fs::remove(data);
  fs::create_symlink("../shared/data.json", data);
  keep_before_save(lock, data);
  EXPECT_EQ(lock.state, LockState::held);
  EXPECT_EQ(lock_message(lock, data), std::nullopt);
}

// The save itself: a copy whose data folder was deleted under it saves as before when no other copy
// started; when one did, it writes nothing, then or later, and as it quits says so and sets its
// state aside.
TEST(DataLock, ASaveWritesNothingOnceAnotherCopyHoldsTheDataFile) {
  for (const bool other_copy_starts : {false, true}) {
    SCOPED_TRACE(other_copy_starts ? "another copy started" : "no other copy");
    test::ScratchDir home;
    const std::string folder = home / "Nuvelara Kwint";
    const std::string data = folder + "/data.json";
    constexpr double now = 1714543500;
    App app = build_app_state(Data{}, data, false, test::clocks_at(now));
    app.data_lock = lock_data_file(data);
    ASSERT_EQ(app.data_lock.state, LockState::held) << app.data_lock.reason;
    fs::remove_all(folder);
    std::optional<OtherProcess> other;
    if (other_copy_starts) {
      other.emplace([&] { return take_and_keep(data); });
      ASSERT_TRUE(other->took());
    }
    for (int save = 0; save < 2; ++save) {
      SCOPED_TRACE(save == 0 ? "first save" : "second save");
      testing::internal::CaptureStderr();
      save_state(app, now);
      const std::string line = testing::internal::GetCapturedStderr();
      if (other_copy_starts) {
        EXPECT_EQ(line, "");
        EXPECT_EQ(app.data_lock.state, LockState::taken);
        EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"data.json.lock"});
      } else {
        EXPECT_EQ(line, "");
        EXPECT_EQ(app.data_lock.state, LockState::held);
        EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"data.json", "data.json.lock"}));
        EXPECT_EQ(test::read_file(data + ".lock"), std::to_string(::getpid()) + "\n");
      }
    }
    testing::internal::CaptureStderr();
    step_aside(app, now);
    const std::string line = testing::internal::GetCapturedStderr();
    if (other_copy_starts) {
      EXPECT_EQ(line, "nuvelara-kwint: another copy of the program (process " + std::to_string(other->pid()) +
                          ") uses " + data + ", quitting, unsaved state written to " + folder +
                          "/data.unsaved-1714543500.json\n");
      EXPECT_EQ(test::names_in(folder), (std::vector<std::string>{"data.json.lock", "data.unsaved-1714543500.json"}));
    } else {
      EXPECT_EQ(line, "");
    }
  }
}

// "data" in the test folder, made for the unprivileged user.
std::string unprivileged_data_folder(const test::ScratchDir& dir) {
  const std::string folder = dir / "data";
  fs::create_directories(folder);
  test::give_to_unprivileged_user(dir.path());
  return folder;
}

// A lock that cannot be taken again before a save keeps the descriptor it held: it may still guard
// the file, and giving it up would let a second copy in. It is said once, tried again before every
// later save, and held again once the trouble is gone.
TEST(DataLock, ALockThatCannotBeTakenAgainKeepsTheOneItHeld) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> change, undo;
    std::string reason;
  };
  const auto replace_lock = [](const std::function<void(const std::string&)>& make) {
    return [make](const std::string& folder) {
      make(folder + "/new");
      fs::rename(folder + "/new", lock_path_in(folder));
    };
  };
  const Case cases[] = {
      {"a link at its name", replace_lock([](const std::string& p) { fs::create_symlink("x", p); }),
       [](const std::string& folder) { fs::remove(lock_path_in(folder)); }, "a link, not a regular file"},
      {"a FIFO at its name", replace_lock([](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }),
       [](const std::string& folder) { fs::remove(lock_path_in(folder)); }, "a FIFO, not a regular file"},
      {"a file it may not open at its name", replace_lock([](const std::string& p) {
         test::write_file(p, "");
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
       }),
       [](const std::string& folder) { fs::remove(lock_path_in(folder)); }, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string folder = unprivileged_data_folder(dir);
    const std::string data = folder + "/data.json";
    test::as_unprivileged_user(dir.path(), [&] {
      DataLock lock = lock_data_file(data);
      ASSERT_EQ(lock.state, LockState::held) << lock.reason;
      struct stat before{};
      ASSERT_EQ(::fstat(lock.fd.get(), &before), 0);
      c.change(folder);
      for (int save = 0; save < 2; ++save) {
        keep_before_save(lock, data);
        EXPECT_EQ(lock.state, LockState::unavailable);
        EXPECT_EQ(lock.reason, c.reason);
        struct stat held{};
        ASSERT_EQ(::fstat(lock.fd.get(), &held), 0) << "the held descriptor was given up";
        EXPECT_EQ(held.st_ino, before.st_ino);
      }
      EXPECT_EQ(lock_message(lock, data), "cannot lock " + lock_path_in(folder) + " (" + c.reason +
                                              "), a second copy will not be kept out");
      c.undo(folder);
      keep_before_save(lock, data);
      ASSERT_EQ(lock.state, LockState::held) << lock.reason;
      struct stat held{}, at_name{};
      ASSERT_EQ(::fstat(lock.fd.get(), &held), 0);
      ASSERT_EQ(::lstat(lock_path_in(folder).c_str(), &at_name), 0);
      EXPECT_EQ(held.st_ino, at_name.st_ino);
      EXPECT_NE(held.st_ino, before.st_ino);
      OtherProcess second([&] { return lock_data_file(data).state == LockState::taken; });
      EXPECT_TRUE(second.took()) << "a second copy took the lock";
    });
  }
}

// A save while the data folder cannot be read writes nothing and says why; the lock it held still
// keeps a second copy out, and the next save, once the folder is back, writes.
TEST(DataLock, ASaveWhileTheDataFolderIsUnreadableKeepsTheLock) {
  test::ScratchDir dir;
  const std::string folder = unprivileged_data_folder(dir);
  const std::string data = folder + "/data.json";
  test::as_unprivileged_user(dir.path(), [&] {
    constexpr double now = 1714543500;
    App app = build_app_state(Data{}, data, false, test::clocks_at(now));
    app.data_lock = lock_data_file(data);
    ASSERT_EQ(app.data_lock.state, LockState::held) << app.data_lock.reason;
    ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
    testing::internal::CaptureStderr();
    save_state(app, now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: cannot save " + data + ": Permission denied (os error 13)\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(app.data_lock.state, LockState::held);
    OtherProcess second([&] { return lock_data_file(data).state == LockState::taken; });
    EXPECT_TRUE(second.took()) << "a second copy took the lock";
    testing::internal::CaptureStderr();
    save_state(app, now);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(app.data_lock.state, LockState::held);
    EXPECT_TRUE(fs::exists(data));
  });
}

// Two copies run without a lock (a FIFO at the lock file's name) and the second saves. Once the
// FIFO is gone, the first copy's save takes the lock, finds the file changed and gives way: it lets
// go of the lock there and then, so that the copy that keeps the data saves on and is not sent away
// as well while the first is still quitting.
TEST(DataLock, ACopyThatFindsTheFileChangedLetsGoOfTheLock) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  const std::string lock = lock_path_in(dir.path());
  constexpr double now = 1714543500;
  test::write_file(data, write_data(Data{}));
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  const auto start = [&] {
    LoadedData loaded = load_data_file(data, now);
    App app = build_app_state(std::move(loaded.data), data, false, test::clocks_at(now));
    app.data_lock = lock_data_file(data);
    app.data_seen = loaded.seen;
    return app;
  };
  App first = start(), second = start();
  ASSERT_EQ(first.data_lock.state, LockState::unavailable);
  ASSERT_EQ(second.data_lock.state, LockState::unavailable);
  testing::internal::CaptureStderr();
  save_state(second, now);
  fs::remove(lock);
  save_state(first, now);
  // Said as it quits.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(may_save(first));
  EXPECT_FALSE(first.data_lock.fd.is_open());

  second.data.settings.sound = false;
  testing::internal::CaptureStderr();
  save_state(second, now);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(second.data_lock.state, LockState::held);
  EXPECT_FALSE(load_data(data, now).settings.sound) << "the second copy's save was not written";
  OtherProcess third([&] { return lock_data_file(data).state == LockState::taken; });
  EXPECT_TRUE(third.took()) << "a third copy took the lock";
}

// A link put at the lock file's name between the look and the open is refused by the open itself:
// the file it reaches is neither locked nor written, and no lock is held.
TEST(DataLock, ALinkSwappedInAtTheLockNameBeforeTheOpenIsNeverFollowed) {
  for (const bool lock_file_there : {false, true}) {
    SCOPED_TRACE(lock_file_there ? "a lock file left by a run before" : "the first start");
    test::ScratchDir dir;
    const std::string data = dir / "data.json";
    const std::string path = lock_path_in(dir.path());
    const std::string kept = dir / "kept.txt";
    test::write_file(kept, "a file the user keeps\n");
    if (lock_file_there) test::write_file(path, "");
    DataLock lock;
    {
      test::ArmedSeam seam({.folder = dir.path(), .swap_path = path, .swap = [&] {
                              fs::remove(path);
                              fs::create_symlink(kept, path);
                            }});
      lock = lock_data_file(data);
    }
    EXPECT_EQ(lock.state, LockState::unavailable);
    // A new lock file is made only where nothing stands: the link is then looked at again.
    EXPECT_EQ(lock.reason, lock_file_there ? os_error(ELOOP) : not_regular_text(S_IFLNK));
    EXPECT_FALSE(lock.fd.is_open());
    EXPECT_EQ(test::read_file(kept), "a file the user keeps\n");
    OtherProcess other([&] {
      const int fd = ::open(kept.c_str(), O_RDONLY);
      return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
    EXPECT_TRUE(other.took()) << "the file the link reaches was locked";
  }
}

// A lock file at the name with the held file's inode number on another device is another file: the
// lock is taken again on it.
TEST(DataLock, AFileOnAnotherDeviceWithTheSameInodeNumberIsAnotherLockFile) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  const std::string path = lock_path_in(dir.path());
  DataLock lock = lock_data_file(data);
  ASSERT_EQ(lock.state, LockState::held) << lock.reason;
  // The held file keeps a name; a new file takes the lock file's name.
  ASSERT_EQ(::link(path.c_str(), (dir / "held").c_str()), 0);
  test::write_file(dir / "new", "");
  fs::rename(dir / "new", path);
  {
    test::ArmedSeam seam({.folder = dir.path(), .other_device_path = path, .other_device_like = dir / "held"});
    keep_before_save(lock, data);
  }
  ASSERT_EQ(lock.state, LockState::held) << lock.reason;
  struct stat held{}, at_name{};
  ASSERT_EQ(::fstat(lock.fd.get(), &held), 0);
  ASSERT_EQ(::lstat(path.c_str(), &at_name), 0);
  EXPECT_EQ(held.st_ino, at_name.st_ino) << "the file at the name was taken for the one held";
}

// A volume without locks (flock answers ENOLCK, as some network volumes do) gives no lock, not
// another copy: the program runs, says why, and saves.
TEST(DataLock, AVolumeWithoutLocksIsNoLockAndTheProgramSaves) {
  test::ScratchDir dir;
  const std::string data = dir / "data.json";
  test::ArmedSeam seam({.folder = dir.path(), .lock_error = ENOLCK});
  App app = build_app_state(Data{}, data, false, test::clocks_at(1714543500));
  app.data_lock = lock_data_file(data);
  EXPECT_EQ(app.data_lock.state, LockState::unavailable);
  EXPECT_EQ(lock_message(app.data_lock, data),
            "cannot lock " + data + ".lock (" + os_error(ENOLCK) + "), a second copy will not be kept out");
  testing::internal::CaptureStderr();
  save_state(app, 1714543500);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(app.data_lock.state, LockState::unavailable);
  EXPECT_TRUE(fs::exists(data));
}

}  // namespace
}  // namespace nk
