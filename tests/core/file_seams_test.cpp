// What the data file's routines do when something happens between their calls, and the order of
// their calls, seen through the seam around the C library's file calls (file_calls_seam.hpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafile.hpp"
#include "file_calls_seam.hpp"
#include "file_kinds.hpp"
#include "files.hpp"
#include "stored_data.hpp"
#include "support.hpp"
#include "unprivileged.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1714543500.25;  // 2024-05-01 06:05:00.25 UTC
const std::string kAside = "data.corrupt-1714543500.json";

std::string listed(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& c : calls) text += "\n  " + c;
  return text;
}

// Whether `expected` occurs in `calls` in this order, other calls between them allowed.
testing::AssertionResult in_order(const std::vector<std::string>& calls, const std::vector<std::string>& expected) {
  auto at = calls.begin();
  for (const std::string& e : expected) {
    at = std::find(at, calls.end(), e);
    if (at == calls.end())
      return testing::AssertionFailure() << "no \"" << e << "\" where expected; the calls were:" << listed(calls);
    ++at;
  }
  return testing::AssertionSuccess();
}

// Something takes the data file's place after its type was looked at and before it is opened: only
// the check on the opened descriptor sees it, and only an open that cannot block gets that far.
TEST(FileSeams, ReplacementBeforeTheOpenIsNeitherReadNorSetAside) {
  struct Case {
    const char* what;
    // Makes dir/swap-in, to be renamed over data.json; an error text when it cannot be made here.
    std::function<std::string(const std::string& dir)> make;
    const char* line;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const std::string& dir) {
         return ::mkfifo((dir + "/swap-in").c_str(), 0600) == 0 ? "" : std::strerror(errno);
       },
       "a FIFO, not a regular file"},
      {"a link to a zero-like device made here",
       [](const std::string& dir) -> std::string {
         const std::string zero = dir + "/zero";
         if (!test::make_device_node(zero, test::DeviceLike::zero_device))
           return std::string("cannot make a device node: ") + std::strerror(errno);
         ::chmod(zero.c_str(), 0666);
         // A folder mounted without devices refuses to open it, and the row would show nothing.
         const int fd = ::open(zero.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         if (fd < 0) return std::string("cannot open a device node here: ") + std::strerror(errno);
         ::close(fd);
         fs::create_symlink("zero", dir + "/swap-in");
         return "";
       },
       "a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, write_data(test::stored_data()));
    if (const std::string why = c.make(dir.path()); !why.empty()) {
      test::say_skipped(c.what, why);
      continue;
    }
    const std::vector<std::string> names_after = test::names_in(dir.path());
    // Should the replacement be read and set aside, no device of the machine's is in reach of
    // anything written: an unprivileged user runs the load.
    test::give_to_unprivileged_user(dir.path());
    test::as_unprivileged_user(dir.path(), [&] {
      test::Watchdog watchdog;
      struct stat swapped_in{};
      ASSERT_EQ(::lstat((dir / "swap-in").c_str(), &swapped_in), 0);
      test::ArmedSeam seam({.folder = dir.path(),
                            .swap_path = path,
                            .swap = [&] { ASSERT_EQ(std::rename((dir / "swap-in").c_str(), path.c_str()), 0); }});
      testing::internal::CaptureStderr();
      const LoadedData loaded = load_data_file(path, kNow);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "nuvelara-kwint: " + path + " unreadable (" + c.line + "), left as it is\n");
      ASSERT_TRUE(in_order(seam.calls(), {"open data.json"})) << "the seam does not see the C library's calls";
      EXPECT_EQ(loaded.data, Data{});
      EXPECT_FALSE(seam.read_past_limit()) << "the device was read";
      // Left where it is: the replacement at the data file's name, and no set-aside made.
      struct stat now_there{};
      ASSERT_EQ(::lstat(path.c_str(), &now_there), 0);
      EXPECT_EQ(now_there.st_ino, swapped_in.st_ino);
      std::vector<std::string> expected = names_after;
      std::erase(expected, "swap-in");
      EXPECT_EQ(test::names_in(dir.path()), expected);
    });
  }
}

// A regular file's descriptor reads blocking: where a network file system answers EAGAIN to reads
// on a non-blocking one, the data still loads.
TEST(FileSeams, RegularFileIsReadWithoutNonBlocking) {
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  test::write_file(path, write_data(test::stored_data()));
  test::ArmedSeam seam({.folder = dir.path(), .eagain_when_nonblocking = true});
  testing::internal::CaptureStderr();
  const LoadedData loaded = load_data_file(path, kNow);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(in_order(seam.calls(), {"open data.json"})) << "the seam does not see the C library's calls";
  EXPECT_EQ(loaded.data, test::stored_data());
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"data.json"});
}

// A new name in the folder is durable only when the file's content reached the disk before the
// name did, and the folder after it: else a power loss can leave an empty data file, which the
// next start sets aside, or bring back a file that was set aside.
TEST(FileSeams, ContentIsSyncedBeforeItsNameAndTheFolderAfter) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> run;
    std::vector<std::string> calls;  // in this order, others between them allowed
  };
  const Case cases[] = {
      {"a save over a data file",
       [](const std::string& dir) {
         test::write_file(dir + "/data.json", "{}");
         EXPECT_EQ(write_data_file(dir + "/data.json", test::stored_data()), std::nullopt);
       },
       {"open data.json.tmp", "sync data.json.tmp", "rename data.json.tmp data.json", "sync ."}},
      {"a save of a new data file",
       [](const std::string& dir) {
         EXPECT_EQ(write_data_file(dir + "/data.json", test::stored_data()), std::nullopt);
       },
       {"sync data.json.tmp", "rename data.json.tmp data.json", "sync ."}},
      {"an unparsable data file moved aside",
       [](const std::string& dir) {
         test::write_file(dir + "/data.json", "{");
         testing::internal::CaptureStderr();
         load_data_file(dir + "/data.json", kNow);
         testing::internal::GetCapturedStderr();
       },
       {"link data.json " + kAside, "unlink data.json", "sync ."}},
      {"an unparsable file behind a link copied aside",
       [](const std::string& dir) {
         test::write_file(dir + "/real.json", "{");
         fs::create_symlink("real.json", dir + "/data.json");
         testing::internal::CaptureStderr();
         load_data_file(dir + "/data.json", kNow);
         testing::internal::GetCapturedStderr();
       },
       {"open " + kAside, "sync " + kAside, "sync ."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    test::ArmedSeam seam({.folder = dir.path()});
    c.run(dir.path());
    EXPECT_TRUE(in_order(seam.calls(), c.calls));
  }
}

// Where the volume has no hard links, the set-aside moves the file by a rename, but never onto a
// name that is taken: an older set-aside stays, and the file goes to the next free name.
TEST(FileSeams, SetAsideRenamesWhereTheVolumeHasNoHardLinks) {
  struct Case {
    int link_error;
    bool name_taken;
  };
  const Case cases[] = {{EPERM, false}, {EPERM, true}, {ENOTSUP, false}, {EXDEV, true}, {EMLINK, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.link_error)) + (c.name_taken ? ", name taken" : ", name free"));
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, "{");
    if (c.name_taken) test::write_file(dir / kAside, "older");
    const std::string aside = c.name_taken ? "data.corrupt-1714543500-1.json" : kAside;
    test::ArmedSeam seam({.folder = dir.path(), .link_error = c.link_error});
    testing::internal::CaptureStderr();
    const LoadedData loaded = load_data_file(path, kNow);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: " + path +
                  " unreadable (EOF while parsing an object at line 1 column 1), moved to " + (dir / aside) + "\n");
    EXPECT_EQ(loaded.data, Data{});
    EXPECT_FALSE(loaded.keep_file.has_value());
    EXPECT_TRUE(in_order(seam.calls(), {"rename data.json " + aside, "sync ."}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(test::read_file(dir / aside), "{");
    if (c.name_taken) {
      EXPECT_EQ(test::read_file(dir / kAside), "older");
    }
  }
}

}  // namespace
}  // namespace nk
