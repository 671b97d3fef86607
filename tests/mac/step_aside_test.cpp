// With the real program on macsim: a lock file a cleaning tool deletes is taken again, so that a
// second copy is still kept out; the lock file is private whatever the umask; and a copy that must
// quit without saving sets aside what it made. The tests wait on what the copies wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../core/stored_data.hpp"
#include "../core/support.hpp"
#include "../core/unprivileged.hpp"
#include "data.hpp"
#include "program_home.hpp"
#include "program_process.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;
using test::history_in;
using test::Home;
using test::quits_cleanly;
using test::runs_until;

std::optional<Data> data_in(const std::string& path) {
  auto read = parse_data(test::read_file(path));
  if (!std::holds_alternative<Data>(read)) return std::nullopt;
  return std::get<Data>(read);
}


// `count` records, and focus intervals of 5 minutes: 5 s in demo mode.
Data records_and_focus_of_5(int count) {
  Data data;
  for (int i = 0; i < count; ++i)
    data.history.push_back({Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{2}}, "09:00", "09:25", 25,
                            {{"Editor", 1500}}, static_cast<std::uint32_t>(i + 1)});
  data.settings.durations.focus_min = 5;
  return data;
}

// The files set aside in the data folder as a quitting copy's unsaved state.
std::vector<std::string> unsaved_in(const std::string& folder) { return test::names_starting(folder, "data.unsaved-"); }

TEST(LockWatchProgram, ALockFileDeletedUnderARunningCopyStillKeepsASecondCopyOut) {
  Home home;
  test::write_file(home.data, write_data(records_and_focus_of_5(1)));
  const pid_t first = home.start("first", home.await("quit-first") + "quit\n");
  ASSERT_GT(first, 0);
  test::KillOnExit first_guard{first};
  const std::string named = std::to_string(first) + "\n";
  ASSERT_TRUE(runs_until(first, [&] { return test::read_file(home.lock) == named; })) << home.file("first.err");

  // A cleaning tool deletes it; the running copy makes and takes it again.
  fs::remove(home.lock);
  ASSERT_TRUE(runs_until(first, [&] { return test::read_file(home.lock) == named; }))
      << "the lock was not taken again:\n" << home.file("first.err");
  ASSERT_TRUE(test::second_copy_quits(home, "second"));
  EXPECT_EQ(home.lines("second"), "nuvelara-kwint: another copy of the program (process " + std::to_string(first) +
                                      ") uses " + home.data + ", quitting\n");

  home.go("quit-first");
  ASSERT_TRUE(quits_cleanly(first, first_guard, home, "first"));
  EXPECT_EQ(home.lines("first"), "");
  EXPECT_EQ(history_in(home.data).size(), 1u);
  EXPECT_EQ(unsaved_in(home.folder), std::vector<std::string>{});
}

// Under a umask that takes the owner's bits, the lock file is still 0600 and names its process, and
// a second copy of the same user is kept out. Both copies run as a user whom permissions bind.
TEST(LockWatchProgram, TheLockFileIsPrivateWhateverTheUmask) {
  const std::pair<const char*, mode_t> masks[] = {{"022", 022}, {"277", 0277}, {"777", 0777}};
  for (const auto& [shown, mask] : masks) {
    SCOPED_TRACE(std::string("umask ") + shown);
    Home home;
    // The copies' own files are made here, so that the umask cannot take them from the test.
    for (const char* name : {"first", "second"})
      for (const char* ext : {".macsim", ".err", ".out", ".transcript"})
        test::write_file(home.dir / (std::string(name) + ext), std::string(ext) == ".macsim" ? "quit\n" : "");
    test::write_file(home.dir / "first.macsim", home.await("quit-first") + "quit\n");
    test::give_to_unprivileged_user(home.dir.path());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(home.dir.path().c_str(), test::kNobody, test::kNobody), 0);
    }
    const auto start = [&](const std::string& name) {
      const mode_t old = ::umask(mask);
      const pid_t pid = test::spawn_program(home.dir.path(), home.dir / (name + ".macsim"),
                                            home.dir / (name + ".transcript"), home.dir / (name + ".out"),
                                            home.dir / (name + ".err"), {}, {.unprivileged = true});
      ::umask(old);
      return pid;
    };

    const pid_t first = start("first");
    ASSERT_GT(first, 0);
    test::KillOnExit first_guard{first};
    ASSERT_TRUE(runs_until(first, [&] { return test::read_file(home.lock) == std::to_string(first) + "\n"; }))
        << "the lock file names no process:\n" << home.file("first.err");
    struct stat st{};
    ASSERT_EQ(::stat(home.lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const pid_t second = start("second");
    ASSERT_GT(second, 0);
    test::KillOnExit second_guard{second};
    ASSERT_TRUE(quits_cleanly(second, second_guard, home, "second"));
    EXPECT_EQ(home.lines("second"), "nuvelara-kwint: another copy of the program (process " + std::to_string(first) +
                                        ") uses " + home.data + ", quitting\n");

    home.go("quit-first");
    ASSERT_TRUE(quits_cleanly(first, first_guard, home, "first"));
    EXPECT_EQ(home.lines("first"), "");
    ASSERT_EQ(::stat(home.data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// Another program writes the data file while a copy runs (a sync tool, an editor). The copy's next
// save finds it and the copy quits without writing over it; what the copy made goes beside it,
// named in its last line: the record whose save found the change, or the focus interval running.
TEST(StepAsideProgram, ACopyThatFindsTheFileChangedSetsAsideWhatItMade) {
  struct Case {
    const char* what;
    bool demo;           // demo mode: a focus interval of 5 s starts at once and ends by itself
    std::string script;  // the copy's, after its start-up; "{changed}" awaits the other program
  };
  const Case cases[] = {
      {"a focus interval ends and its record is saved", true, "{changed}wait 60\n"},
      {"a save during a focus interval", false, "pick Начать фокус\n{changed}pick Звук\nwait 60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    const Data before = records_and_focus_of_5(1);
    test::write_file(home.data, write_data(before));
    std::string script = c.script;
    script.replace(script.find("{changed}"), 9, home.await("changed"));
    const pid_t pid = home.start("copy", script, c.demo ? std::vector<std::string>{"NUVELARA_KWINT_DEMO="}
                                                        : std::vector<std::string>{});
    ASSERT_GT(pid, 0);
    test::KillOnExit guard{pid};
    // The start of the focus interval is saved (in demo mode without the timer's state).
    ASSERT_TRUE(runs_until(pid, [&] {
      const auto now = data_in(home.data);
      return now && (c.demo ? test::read_file(home.data) != write_data(before)
                            : now->timer && now->timer->state.run == Run::running);
    })) << home.file("copy.err");

    // The other program puts its own version in place: three records.
    const Data theirs = records_and_focus_of_5(3);
    test::write_file(home.data + ".new", write_data(theirs));
    fs::rename(home.data + ".new", home.data);
    home.go("changed");

    ASSERT_TRUE(quits_cleanly(pid, guard, home, "copy"));
    EXPECT_EQ(test::read_file(home.data), write_data(theirs)) << "the other program's file was written over";
    const std::vector<std::string> unsaved = unsaved_in(home.folder);
    ASSERT_EQ(unsaved.size(), 1u) << home.file("copy.err");
    const std::string aside = home.folder + "/" + unsaved[0];
    EXPECT_EQ(home.lines("copy"), "nuvelara-kwint: " + home.data +
                                      " was changed by another program since this copy last read or saved it, quitting "
                                      "without saving, "
                                      "unsaved state written to " + aside + "\n");
    const std::optional<Data> kept = data_in(aside);
    ASSERT_TRUE(kept);
    if (c.demo) {
      // Its record is the one whose save found the change.
      ASSERT_EQ(kept->history.size(), 2u);
      EXPECT_EQ(kept->history[0], before.history[0]);
      EXPECT_EQ(kept->history[1].minutes, 5u);
    } else {
      EXPECT_EQ(kept->history, before.history);
      ASSERT_TRUE(kept->timer);
      EXPECT_EQ(kept->timer->state.phase, Phase::focus);
      EXPECT_EQ(kept->timer->state.run, Run::running);
      EXPECT_TRUE(kept->timer->focus_started);
      EXPECT_FALSE(kept->settings.sound) << "the change whose save found the file changed";
    }
    struct stat st{};
    ASSERT_EQ(::stat(aside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

}  // namespace
}  // namespace nk
