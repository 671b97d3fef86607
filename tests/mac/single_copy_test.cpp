// One copy of the program per data file, with the real program on macsim: a second copy on the same
// HOME, or on another HOME whose data file leads to the same file, quits at once and touches
// nothing, and the first loses nothing; a copy whose folder was deleted under it gives way to the
// copy that started since; a lock file its owner may not write still keeps a second copy out; a
// killed copy blocks no start. The tests wait on what the copies wrote, never on time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "../core/stored_data.hpp"
#include "../core/support.hpp"
#include "../core/unprivileged.hpp"
#include "data.hpp"
#include "files.hpp"
#include "program_home.hpp"
#include "program_process.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;
using test::history_in;
using test::Home;
using test::quits_cleanly;
using test::runs_until;
using test::wait_for;


bool sound_in(const std::string& path) {
  auto read = parse_data(test::read_file(path));
  return std::holds_alternative<Data>(read) && std::get<Data>(read).settings.sound;
}

// What a folder holds: each name with its bytes, inode and change time.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st{};
    ::lstat(e.path().c_str(), &st);
    out[e.path().filename().string()] = test::read_file(e.path().string()) + "|" + std::to_string(st.st_ino) + "|" +
                                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) +
                                        "|" + std::to_string(st.st_ctim.tv_sec) + "." +
                                        std::to_string(st.st_ctim.tv_nsec);
  }
  return out;
}

// A history of one record, and focus intervals of 5 minutes: 5 s in demo mode.
Data one_record_and_focus_of_5() {
  Data data;
  data.history.push_back({Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{2}}, "09:00", "09:25", 25,
                          {{"Editor", 1500}}, 1});
  data.settings.durations.focus_min = 5;
  return data;
}

// The first copy is stopped while the second runs, so that nothing it does in between can change the
// folder: whatever changes there is the second's doing.
struct Stopped {
  pid_t pid;
  explicit Stopped(pid_t p) : pid(p) { ::kill(pid, SIGSTOP); }
  ~Stopped() { ::kill(pid, SIGCONT); }
};

TEST(SingleCopy, ASecondCopyQuitsAtOnceTouchingNothingAndTheFirstKeepsEveryRecord) {
  Home home;
  const Data data = one_record_and_focus_of_5();
  test::write_file(home.data, write_data(data));

  // In demo mode the first copy starts a focus interval of 5 s at once and ends it by itself, a record
  // it saves; it quits from its menu when the test lets it.
  const pid_t first = home.start("first", home.await("quit-first") + "quit\n", {"NUVELARA_KWINT_DEMO="});
  ASSERT_GT(first, 0);
  test::KillOnExit first_guard{first};
  const std::string first_pid = std::to_string(first);
  ASSERT_TRUE(runs_until(first, [&] { return test::read_file(home.lock) == first_pid + "\n"; }))
      << "the first copy took no lock:\n" << home.file("first.err");
  // Its start-up is over once the start of the timer is saved.
  ASSERT_TRUE(runs_until(first, [&] { return test::read_file(home.data) != write_data(data); }));

  {
    Stopped stopped(first);
    const auto before = snapshot(home.folder);
    // Were it to run, the second copy would read the file before the first's record is in it and
    // write it back without it when it quits, after the first.
    ASSERT_TRUE(test::second_copy_quits(home, "second"));
    EXPECT_EQ(home.lines("second"), "nuvelara-kwint: another copy of the program (process " + first_pid +
                                           ") uses " + home.data + ", quitting\n");
    // It quit before the simulated desktop started: no status item, no transcript, nothing written.
    EXPECT_FALSE(fs::exists(home.dir / "second.transcript"));
    EXPECT_EQ(home.file("second.out"), "");
    EXPECT_EQ(snapshot(home.folder), before);
  }

  // The first copy runs on, ends its focus interval, saves its record and quits when told.
  ASSERT_TRUE(runs_until(first, [&] { return history_in(home.data).size() == 2; }))
      << "the first copy saved no record:\n" << home.file("first.err");
  home.go("quit-first");
  ASSERT_TRUE(quits_cleanly(first, first_guard, home, "first"));
  EXPECT_EQ(home.lines("first"), "");
  const std::string transcript = home.file("first.transcript");
  EXPECT_NE(transcript.find("status item: [cup.and.saucer]"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("process ends"), std::string::npos) << transcript;
  const std::vector<Record> history = history_in(home.data);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0], data.history[0]);
  EXPECT_EQ(history[1].minutes, 5u);
}

TEST(SingleCopy, ACopyStartedAfterAKilledOneStartsNormally) {
  Home home;
  const pid_t killed = home.start("killed", home.await("never"));
  ASSERT_GT(killed, 0);
  test::KillOnExit killed_guard{killed};
  ASSERT_TRUE(runs_until(killed, [&] { return test::read_file(home.lock) == std::to_string(killed) + "\n"; }))
      << home.file("killed.err");
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  const std::optional<int> killed_status = wait_for(killed, 20);
  ASSERT_TRUE(killed_status);
  killed_guard.pid = 0;
  ASSERT_TRUE(WIFSIGNALED(*killed_status));

  // The dead copy's file still names it; the next copy takes the lock all the same.
  const pid_t next = home.start("next", "wait 0.3\nquit\n");
  ASSERT_GT(next, 0);
  test::KillOnExit next_guard{next};
  ASSERT_TRUE(quits_cleanly(next, next_guard, home, "next"));
  EXPECT_EQ(home.lines("next"), "");
  const std::string transcript = home.file("next.transcript");
  EXPECT_NE(transcript.find("status item: [timer]"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("process ends"), std::string::npos) << transcript;
  EXPECT_EQ(test::read_file(home.lock), std::to_string(next) + "\n");
  EXPECT_TRUE(fs::exists(home.data));
}

TEST(SingleCopy, WhereNoLockCanBeTakenTheProgramRunsAsBeforeAndSaysSoOnce) {
  Home home;
  ASSERT_EQ(::mkfifo(home.lock.c_str(), 0600), 0);
  const pid_t pid = home.start("run", "wait 0.3\nquit\n");
  ASSERT_GT(pid, 0);
  test::KillOnExit guard{pid};
  ASSERT_TRUE(quits_cleanly(pid, guard, home, "run")) << "a FIFO at the lock file's name held the program up";
  EXPECT_EQ(home.lines("run"), "nuvelara-kwint: cannot lock " + home.lock +
                                      " (a FIFO, not a regular file), a second copy will not be kept out\n");
  const std::string transcript = home.file("run.transcript");
  EXPECT_NE(transcript.find("status item: [timer]"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("process ends"), std::string::npos) << transcript;
  EXPECT_TRUE(fs::exists(home.data));
  EXPECT_EQ(fs::symlink_status(home.lock).type(), fs::file_type::fifo);
}

// Two HOMEs whose data.json are links to one file: the second copy meets the first one's lock,
// which sits beside that file, and quits.
TEST(SingleCopy, TwoHomesWhoseDataFilesLeadToOneFileHaveOneWriter) {
  Home a, b;
  test::ScratchDir shared;
  test::write_file(shared / "data.json", write_data(Data{}));
  fs::create_symlink(shared / "data.json", a.data);
  fs::create_symlink(shared / "data.json", b.data);

  const pid_t first = a.start("first", a.await("quit-first") + "quit\n");
  ASSERT_GT(first, 0);
  test::KillOnExit first_guard{first};
  ASSERT_TRUE(runs_until(first, [&] { return test::read_file(shared / "data.json.lock") == std::to_string(first) + "\n"; }))
      << "the first copy took no lock beside the file:\n" << a.file("first.err");

  ASSERT_TRUE(test::second_copy_quits(b, "second"));
  EXPECT_EQ(b.lines("second"), "nuvelara-kwint: another copy of the program (process " + std::to_string(first) +
                                   ") uses " + b.data + ", quitting\n");
  EXPECT_FALSE(fs::exists(b.dir / "second.transcript"));
  EXPECT_EQ(test::names_in(b.folder), std::vector<std::string>{"data.json"});

  a.go("quit-first");
  ASSERT_TRUE(quits_cleanly(first, first_guard, a, "first"));
  EXPECT_EQ(a.lines("first"), "");
  EXPECT_TRUE(fs::is_symlink(a.data));
}

// The name in the folder that starts with `prefix`, or "" when there is none or more than one.
std::string only_name_starting(const std::string& folder, const std::string& prefix) {
  const std::vector<std::string> names = test::names_starting(folder, prefix);
  return names.size() == 1 ? names[0] : "";
}

// A user deletes the data folder under a running copy, and starts a second copy before the first
// looks at its lock again (it is held still meanwhile); the second makes the folder and its lock
// anew. The first finds the lock file at its name is not the one it holds and cannot take the new
// one: it saves nothing, sets its state aside, says so and quits. The second copy is the one writer.
TEST(SingleCopy, DeletingTheDataFolderUnderARunningCopyLeavesOneWriter) {
  Home home;
  test::write_file(home.data, write_data(Data{}));
  // The first copy's change comes from its menu (the sound switch) once the test lets it.
  const pid_t first = home.start("first", home.await("change-first") + "pick Звук\n" + home.await("never"));
  ASSERT_GT(first, 0);
  test::KillOnExit first_guard{first};
  ASSERT_TRUE(runs_until(first, [&] { return test::read_file(home.lock) == std::to_string(first) + "\n"; }))
      << home.file("first.err");
  // The change is saved: the sound is on by default.
  home.go("change-first");
  ASSERT_TRUE(runs_until(first, [&] { return !sound_in(home.data); })) << home.file("first.err");

  std::optional<Stopped> stopped(first);
  fs::remove_all(home.folder);
  const pid_t second = home.start("second", home.await("quit-second") + "quit\n");
  ASSERT_GT(second, 0);
  test::KillOnExit second_guard{second};
  ASSERT_TRUE(runs_until(second, [&] { return test::read_file(home.lock) == std::to_string(second) + "\n"; }))
      << "the second copy took no lock:\n" << home.file("second.err");
  stopped.reset();

  ASSERT_TRUE(quits_cleanly(first, first_guard, home, "first"));
  const std::string unsaved = only_name_starting(home.folder, "data.unsaved-");
  ASSERT_NE(unsaved, "") << test::names_in(home.folder).size();
  EXPECT_EQ(home.lines("first"), "nuvelara-kwint: another copy of the program (process " + std::to_string(second) +
                                     ") uses " + home.data + ", quitting, unsaved state written to " + home.folder +
                                     "/" + unsaved + "\n");
  EXPECT_NE(home.file("first.transcript").find("process ends"), std::string::npos);
  // Its shutdown wrote no data file; what it held, its change included, is in the file set aside.
  EXPECT_EQ(test::names_in(home.folder), (std::vector<std::string>{"data.json.lock", unsaved}));
  auto kept = parse_data(test::read_file(home.folder + "/" + unsaved));
  ASSERT_TRUE(std::holds_alternative<Data>(kept));
  EXPECT_FALSE(std::get<Data>(kept).settings.sound);

  home.go("quit-second");
  ASSERT_TRUE(quits_cleanly(second, second_guard, home, "second"));
  EXPECT_EQ(home.lines("second"), "");
  EXPECT_TRUE(sound_in(home.data)) << "the first copy wrote the data file";
}

// A lock file its owner may not write (0444) is locked through a descriptor for reading: the guard
// stays on, and the file keeps its bytes. Both copies run as a user whom permissions bind.
TEST(SingleCopy, ALockFileItsOwnerMayNotWriteStillKeepsASecondCopyOut) {
  Home home;
  test::write_file(home.lock, "");
  ASSERT_EQ(::chmod(home.lock.c_str(), 0444), 0);
  test::give_to_unprivileged_user(home.dir.path());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(home.dir.path().c_str(), test::kNobody, test::kNobody), 0);
  }
  const test::ProgramStart unprivileged{.unprivileged = true};

  const pid_t first = home.start("first", home.await("quit-first") + "quit\n", {}, unprivileged);
  ASSERT_GT(first, 0);
  test::KillOnExit first_guard{first};
  ASSERT_TRUE(runs_until(first, [&] { return fs::exists(home.dir / "first.transcript"); })) << home.file("first.err");
  EXPECT_EQ(home.lines("first"), "") << "the first copy took no lock";

  ASSERT_TRUE(test::second_copy_quits(home, "second", "quit\n", {}, unprivileged));
  // The file names nobody this run: its id could not be written.
  EXPECT_EQ(home.lines("second"), "nuvelara-kwint: another copy of the program uses " + home.data + ", quitting\n");
  EXPECT_FALSE(fs::exists(home.dir / "second.transcript"));

  home.go("quit-first");
  ASSERT_TRUE(quits_cleanly(first, first_guard, home, "first"));
  EXPECT_EQ(home.lines("first"), "");
  EXPECT_EQ(test::read_file(home.lock), "");
  EXPECT_TRUE(fs::exists(home.data));
}

// Whatever happens to the lock under a running copy, the data file's history never shrinks: a copy
// that can no longer keep a second one out keeps its old lock, and one that would write over a file
// another copy saved since says so and quits without saving. The first copy runs without saving
// records; the second, in demo mode, saves one of its own.
struct LockTrouble {
  const char* name;
  std::function<void(Home&)> trigger;  // done while the first copy runs
  bool first_saves = false;            // the first copy saves once after the trigger
  bool first_save_written = true;      // and that save writes the file
  std::function<void(Home&)> undo{};   // done after that save, before the second copy starts
  std::string first_says{};            // at that save
  std::string second_says{};           // at its start
  bool second_kept_out = false;
};

void replace_by(const std::string& path, const std::function<void(const std::string&)>& make) {
  make(path + ".new");
  fs::rename(path + ".new", path);
}

TEST(SingleCopy, WhateverHappensToTheLockTheHistoryNeverShrinks) {
  const std::string gives_way = " was changed by another program since this copy last read or saved it, quitting "
                                "without saving, unsaved state written to ";
  const std::vector<LockTrouble> cases = {
      {.name = "a link replaces the lock file",
       .trigger = [](Home& h) { replace_by(h.lock, [](const std::string& p) { fs::create_symlink("x", p); }); },
       .first_saves = true,
       .first_says = "cannot lock {lock} (a link, not a regular file), a second copy will not be kept out\n",
       .second_says = "cannot lock {lock} (a link, not a regular file), a second copy will not be kept out\n"},
      {.name = "a FIFO replaces the lock file",
       .trigger = [](Home& h) { replace_by(h.lock, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }); },
       .first_saves = true,
       .first_says = "cannot lock {lock} (a FIFO, not a regular file), a second copy will not be kept out\n",
       .second_says = "cannot lock {lock} (a FIFO, not a regular file), a second copy will not be kept out\n"},
      {.name = "the held lock file made unreadable",
       .trigger = [](Home& h) { ASSERT_EQ(::chmod(h.lock.c_str(), 0), 0); },
       .first_saves = true,
       .second_says = "cannot lock {lock} (Permission denied (os error 13)), a second copy will not be kept out\n"},
      // The copy takes its lock again within a second, as a cleaning tool's deletion leaves it.
      {.name = "the lock file deleted under an idle copy",
       .trigger =
           [](Home& h) {
             fs::remove(h.lock);
             for (int i = 0; i < 4000 && test::read_file(h.lock).empty(); ++i)
               std::this_thread::sleep_for(std::chrono::milliseconds(5));
           },
       .second_says = "another copy of the program (process {first}) uses {data}, quitting\n",
       .second_kept_out = true},
      {.name = "the data file made a loop for one save",
       .trigger =
           [](Home& h) {
             fs::rename(h.data, h.data + ".kept");
             fs::create_symlink("data.json", h.data);
           },
       .first_saves = true,
       .first_save_written = false,
       .undo = [](Home& h) { fs::rename(h.data + ".kept", h.data); },
       .first_says = "cannot save {data}: Too many levels of symbolic links (os error 40)\n",
       .second_says = "another copy of the program (process {first}) uses {data}, quitting\n",
       .second_kept_out = true},
  };
  for (const LockTrouble& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    test::write_file(home.data, write_data(one_record_and_focus_of_5()));
    test::give_to_unprivileged_user(home.dir.path());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(home.dir.path().c_str(), test::kNobody, test::kNobody), 0);
    }
    const test::ProgramStart unprivileged{.unprivileged = true};
    const auto said = [&](std::string line, pid_t first) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{lock}", home.lock}, {"{data}", home.data},
                                       {"{first}", std::to_string(first)}})
        if (const auto at = line.find(key); at != std::string::npos) line.replace(at, key.size(), value);
      return line.empty() ? line : "nuvelara-kwint: " + line;
    };
    // What the file held at each look: it may only grow.
    std::size_t most = 1;
    const auto history_kept = [&] {
      const std::size_t now = history_in(home.data).size();
      EXPECT_GE(now, most);
      most = std::max(most, now);
      return now;
    };

    const pid_t first =
        home.start("first", home.await("save-first") + "pick Звук\n" + home.await("quit-first") + "quit\n", {}, unprivileged);
    ASSERT_GT(first, 0);
    test::KillOnExit first_guard{first};
    // Its start-up, the read of the data file included, is over once the status item stands.
    ASSERT_TRUE(runs_until(first, [&] {
      return test::read_file(home.lock) == std::to_string(first) + "\n" &&
             home.file("first.transcript").find("status item: [") != std::string::npos;
    })) << home.file("first.err");
    c.trigger(home);
    if (c.first_saves) {
      home.go("save-first");
      const std::string line = said(c.first_says, first);
      // Its line comes before its write, which must be over before the second copy starts. The
      // sound is on by default: the menu's switch turns it off.
      ASSERT_TRUE(runs_until(first, [&] {
        return (line.empty() || home.lines("first").find(line) != std::string::npos) &&
               (!c.first_save_written || !sound_in(home.data));
      })) << home.file("first.err");
    }
    if (c.undo) c.undo(home);
    history_kept();

    const std::string second_script = home.await("quit-second") + "quit\n";
    // The first copy is held still meanwhile, so that the second's start and save come between two
    // of its own saves.
    std::optional<Stopped> stopped(first);
    if (c.second_kept_out) {
      ASSERT_TRUE(test::second_copy_quits(home, "second", second_script, {"NUVELARA_KWINT_DEMO="}, unprivileged));
      EXPECT_EQ(home.lines("second"), said(c.second_says, first));
    } else {
      // The second copy starts, ends a focus interval of 5 s and saves its record.
      const pid_t second = home.start("second", second_script, {"NUVELARA_KWINT_DEMO="}, unprivileged);
      ASSERT_GT(second, 0);
      test::KillOnExit second_guard{second};
      ASSERT_TRUE(runs_until(second, [&] { return history_kept() == 2; })) << home.file("second.err");
      home.go("quit-second");
      ASSERT_TRUE(quits_cleanly(second, second_guard, home, "second"));
      EXPECT_EQ(home.lines("second"), said(c.second_says, first));
      EXPECT_EQ(history_kept(), 2u);
    }

    // The first copy quits last: a save of its own then would drop the second copy's record.
    stopped.reset();
    home.go("save-first");
    home.go("quit-first");
    ASSERT_TRUE(quits_cleanly(first, first_guard, home, "first"));
    const std::string first_lines = said(c.first_says, first);
    // A copy that gives way sets aside what it held.
    const std::string unsaved = only_name_starting(home.folder, "data.unsaved-");
    EXPECT_EQ(home.lines("first"), c.second_kept_out ? first_lines
                                                     : first_lines + "nuvelara-kwint: " + home.data + gives_way +
                                                           home.folder + "/" + unsaved + "\n");
    if (!c.second_kept_out) {
      EXPECT_EQ(history_in(home.folder + "/" + unsaved).size(), 1u);
    }
    EXPECT_EQ(history_kept(), c.second_kept_out ? 1u : 2u);
    EXPECT_EQ(only_name_starting(home.folder, "data.json.tmp"), "") << "a temporary file was left";
    ::chmod(home.lock.c_str(), 0600);
  }
}

// Waits until the file system gives a change made now another status-change time than `path` has.
void wait_until_change_times_move_past(const std::string& path) {
  struct stat seen{};
  ASSERT_EQ(::lstat(path.c_str(), &seen), 0);
  for (const std::string probe = path + ".probe";;) {
    test::write_file(probe, "");
    struct stat now{};
    ASSERT_EQ(::lstat(probe.c_str(), &now), 0);
    fs::remove(probe);
    if (now.st_ctim.tv_sec != seen.st_ctim.tv_sec || now.st_ctim.tv_nsec != seen.st_ctim.tv_nsec) return;
  }
}

// What tools do to the data file under a running copy: one that keeps the bytes (a touch, a restore
// that copies the file and renames it over, a move to another folder with a link left in its place)
// is no change, and the copy's next save writes as before; one that changes the bytes in place and
// sets the modification time back to the nanosecond is seen, and the copy quits without writing
// over it. The history is counted before and after: nothing is lost.
TEST(SingleCopy, AToolThatKeepsTheBytesRaisesNoAlarmAndOneThatChangesThemIsSeen) {
  struct Case {
    const char* name;
    std::function<void(Home&)> change;
    bool same_bytes;
  };
  const std::vector<Case> cases = {
      {"touch", [](Home& h) { ASSERT_EQ(::utimensat(AT_FDCWD, h.data.c_str(), nullptr, 0), 0); }, true},
      {"the same bytes copied and renamed over",
       [](Home& h) {
         fs::copy_file(h.data, h.data + ".restored");
         fs::rename(h.data + ".restored", h.data);
       },
       true},
      {"moved to another folder, a link left in its place",
       [](Home& h) {
         fs::create_directory(h.dir / "moved");
         fs::rename(h.data, h.dir / "moved/data.json");
         fs::create_symlink(h.dir / "moved/data.json", h.data);
       },
       true},
      {"edited in place, the modification time set back",
       [](Home& h) {
         struct stat before{};
         ASSERT_EQ(::stat(h.data.c_str(), &before), 0);
         Data edited = one_record_and_focus_of_5();
         edited.history.push_back(edited.history.front());
         const std::string bytes = write_data(edited);
         const int fd = ::open(h.data.c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
         ::close(fd);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, h.data.c_str(), times, 0), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    test::write_file(home.data, write_data(one_record_and_focus_of_5()));
    const pid_t first = home.start("first", home.await("save") + "pick Звук\n" + home.await("quit") + "quit\n");
    ASSERT_GT(first, 0);
    test::KillOnExit guard{first};
    ASSERT_TRUE(runs_until(first, [&] { return home.file("first.transcript").find("status item: [") != std::string::npos; }))
        << home.file("first.err");
    ASSERT_EQ(history_in(home.data).size(), 1u);
    wait_until_change_times_move_past(home.data);
    c.change(home);
    const std::string changed = test::read_file(home.data);
    const std::size_t records = history_in(home.data).size();
    // The sound is on by default: the menu's switch turns it off, and saves.
    home.go("save");
    if (c.same_bytes) {
      ASSERT_TRUE(runs_until(first, [&] { return !sound_in(home.data); })) << home.file("first.err");
      home.go("quit");
      ASSERT_TRUE(quits_cleanly(first, guard, home, "first"));
      EXPECT_EQ(home.lines("first"), "");
      EXPECT_EQ(history_in(home.data).size(), records);
      if (fs::exists(home.dir / "moved")) {
        EXPECT_TRUE(fs::is_symlink(home.data)) << "the link was replaced";
      }
    } else {
      // It quits by itself, without writing.
      ASSERT_TRUE(quits_cleanly(first, guard, home, "first"));
      // What it held, the switch's change included, is set aside.
      const std::string unsaved = home.folder + "/" + only_name_starting(home.folder, "data.unsaved-");
      EXPECT_EQ(home.lines("first"), "nuvelara-kwint: " + home.data +
                                         " was changed by another program since this copy last read or saved it, "
                                         "quitting without saving, unsaved state written to " + unsaved + "\n");
      EXPECT_FALSE(sound_in(unsaved));
      EXPECT_EQ(test::read_file(home.data), changed);
      EXPECT_EQ(records, 2u);
    }
    EXPECT_FALSE(fs::exists(home.folder + "/data.json.tmp")) << "a temporary file was left";
  }
}

}  // namespace
}  // namespace nk
