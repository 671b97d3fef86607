// The real program under a file-size limit (ulimit -f) smaller than its data file: a save fails
// with a line that says so, the data file stays whole and no temporary file is left; once the limit
// is raised, the next save writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "../core/support.hpp"
#include "data.hpp"
#include "files.hpp"
#include "program_home.hpp"
#include "program_process.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;
using test::Home;
using test::runs_until;

// The soft file-size limit of this process, for the copy started while it stands (a child keeps its
// parent's limits); the old one is back when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limit{bytes, old_.rlim_max};
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

std::size_t records_in(const std::string& path) {
  auto read = parse_data(test::read_file(path));
  return std::holds_alternative<Data>(read) ? std::get<Data>(read).history.size() : 0;
}

TEST(FileSizeLimit, ASaveOverTheLimitFailsWithALineAndTheDataFileStaysWhole) {
  Home home;
  Data data;
  for (int n = 0; n < 2000; ++n)
    data.history.push_back({Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{2}}, "09:00", "09:25", 25,
                            {{"Editor", 1500}}, 1});
  const std::string stored = write_data(data);
  test::write_file(home.data, stored);

  // The script's two saves are the menu's sound switch: off, then on again.
  const std::string script = home.await("save") + "pick Звук\n" + home.await("save-again") + "pick Звук\n" +
                             home.await("quit") + "quit\n";
  pid_t pid;
  {
    // Room for the program's other files (its transcript, its lines, the lock), not for a new data file.
    const FileSizeLimit limit(stored.size() - 1000);
    ASSERT_TRUE(limit.set());
    pid = home.start("limited", script);
  }
  ASSERT_GT(pid, 0);
  test::KillOnExit guard{pid};
  ASSERT_TRUE(runs_until(pid, [&] { return home.file("limited.transcript").find("status item: [") != std::string::npos; }))
      << home.file("limited.err");

  home.go("save");
  const std::string failed = "nuvelara-kwint: cannot save " + home.data + ": " + home.data + ".tmp: " + os_error(EFBIG) + "\n";
  ASSERT_TRUE(runs_until(pid, [&] { return home.lines("limited") == failed; }))
      << "the save did not fail with its line:\n" << home.file("limited.err");
  EXPECT_EQ(test::read_file(home.data), stored);
  EXPECT_FALSE(fs::exists(home.data + ".tmp")) << "a temporary file was left";

  // The limit raised from outside, as a user would in a new shell: the next save writes.
  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  rlimit raised{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &raised), 0);
  raised.rlim_cur = raised.rlim_max;
  if (::prlimit(pid, RLIMIT_FSIZE, &raised, nullptr) != 0 || raised.rlim_cur != none.rlim_cur)
    GTEST_SKIP() << "the limit cannot be raised here";
  home.go("save-again");
  ASSERT_TRUE(runs_until(pid, [&] { return test::read_file(home.data) != stored; })) << home.file("limited.err");
  EXPECT_EQ(records_in(home.data), 2000u);
  home.go("quit");
  ASSERT_TRUE(test::quits_cleanly(pid, guard, home, "limited"));
  EXPECT_EQ(home.lines("limited"), failed);
  EXPECT_EQ(records_in(home.data), 2000u);
  EXPECT_FALSE(fs::exists(home.data + ".tmp"));
}

}  // namespace
}  // namespace nk
