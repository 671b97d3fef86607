// The real program on macsim and the files at the user's paths: messages never land in a file the
// program opened, they name the file the system refused, and launch at login can always be turned
// off.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../core/support.hpp"
#include "data.hpp"
#include "program_home.hpp"
#include "program_process.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;

// A folder at data.json.tmp makes every save fail. With standard error open, the line names the
// temporary file; with it closed (2>&-), the line goes to the null device, which the test points at
// a file of its own, and the lock file, opened after, holds the process id alone.
TEST(ProgramFiles, ASaveThatFailsNamesTheTemporaryFileAndNeverWritesIntoTheLockFile) {
  for (const bool stderr_closed : {false, true}) {
    SCOPED_TRACE(stderr_closed ? "standard error closed" : "standard error open");
    test::Home home;
    test::write_file(home.data, write_data(Data{}));
    fs::create_directory(home.data + ".tmp");
    const std::string null_device = home.dir / "null";
    test::write_file(null_device, "");
    const pid_t pid = home.start("run", "quit\n", {"MACSIM_NULL_DEVICE=" + null_device},
                                 test::ProgramStart{.stderr_closed = stderr_closed});
    ASSERT_GT(pid, 0);
    test::KillOnExit guard{pid};
    ASSERT_TRUE(test::quits_cleanly(pid, guard, home, "run"));
    // The shutdown's save.
    const std::string line = "nuvelara-kwint: cannot save " + home.data + ": " + home.data +
                             ".tmp: Is a directory (os error 21)\n";
    EXPECT_EQ(test::read_file(home.lock), std::to_string(pid) + "\n");
    if (stderr_closed) {
      EXPECT_NE(test::read_file(null_device).find(line), std::string::npos) << test::read_file(null_device);
    } else {
      EXPECT_EQ(home.lines("run"), line);
      EXPECT_EQ(test::read_file(null_device), "");
    }
    EXPECT_NE(home.file("run.transcript").find("process ends"), std::string::npos);
    EXPECT_EQ(test::read_file(home.data), write_data(Data{}));
  }
}

// Launch at login is on while something stands at the login file's place; turning it off removes
// whatever that is but a folder, a FIFO included, without opening it.
TEST(ProgramFiles, TurningLaunchAtLoginOffRemovesAFifoAtItsPlace) {
  test::Home home;
  const std::string agents = home.dir / "Library/LaunchAgents";
  fs::create_directories(agents);
  const std::string plist = agents + "/local.nuvelara-kwint.plist";
  ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0);
  const pid_t pid = home.start("run", "menu\npick Запуск при входе в систему\nmenu\nquit\n");
  ASSERT_GT(pid, 0);
  test::KillOnExit guard{pid};
  ASSERT_TRUE(test::quits_cleanly(pid, guard, home, "run"));
  EXPECT_EQ(home.lines("run"), "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(plist)));
  EXPECT_EQ(test::names_in(agents), std::vector<std::string>{});
}

}  // namespace
}  // namespace nk
