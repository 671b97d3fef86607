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
      {"a save into folders made for it",
       [](const std::string& dir) {
         EXPECT_EQ(write_data_file(dir + "/a/b/data.json", test::stored_data()), std::nullopt);
       },
       {"sync .", "sync a", "sync a/b/data.json.tmp", "rename a/b/data.json.tmp a/b/data.json", "sync a/b"}},
      {"an unparsable data file moved aside",
       [](const std::string& dir) {
         test::write_file(dir + "/data.json", "{");
         testing::internal::CaptureStderr();
         load_data_file(dir + "/data.json", kNow);
         testing::internal::GetCapturedStderr();
       },
       {"rename-exclusive data.json " + kAside, "sync ."}},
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

// The set-aside never replaces a name: an exclusive rename where the volume has one, else a hard
// link and the old name's removal; where the volume has neither (or the move would cross volumes,
// where rename fails as the link does), the bytes are copied to a new file and the file stays.
TEST(FileSeams, SetAsideNeverReplacesAnOlderOne) {
  struct Case {
    const char* what;
    int exclusive_rename_error;
    int link_error;
    int rename_error;
    bool name_taken;
    std::vector<std::string> calls;  // in this order, others between them allowed
    bool moved;                      // else copied, and data.json stays
  };
  const std::string first = kAside;
  const std::string second = "data.corrupt-1714543500-1.json";
  const Case cases[] = {
      {"exclusive rename", 0, 0, 0, false, {"rename-exclusive data.json " + first, "sync ."}, true},
      {"exclusive rename, name taken", 0, 0, 0, true, {"rename-exclusive data.json " + second, "sync ."}, true},
      {"no exclusive rename on the volume", EINVAL, 0, 0, false,
       {"link data.json " + first, "unlink data.json", "sync ."}, true},
      {"no exclusive rename on the volume, name taken", EINVAL, 0, 0, true,
       {"link data.json " + second, "unlink data.json", "sync ."}, true},
      {"no exclusive rename in the kernel", ENOSYS, 0, 0, false, {"link data.json " + first, "unlink data.json"}, true},
      {"neither an exclusive rename nor hard links", EINVAL, EPERM, 0, false, {"open " + first, "sync " + first}, false},
      {"across volumes", 0, EXDEV, EXDEV, true, {"open " + second, "sync " + second}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, "{");
    if (c.name_taken) test::write_file(dir / first, "older");
    const std::string aside = c.name_taken ? second : first;
    test::ArmedSeam seam({.folder = dir.path(),
                          .link_error = c.link_error,
                          .exclusive_rename_error = c.exclusive_rename_error,
                          .rename_error = c.rename_error});
    testing::internal::CaptureStderr();
    const LoadedData loaded = load_data_file(path, kNow);
    const std::string why = " unreadable (EOF while parsing an object at line 1 column 1), ";
    const std::string not_moved = "cannot move it (" + os_error(c.rename_error ? c.rename_error : c.link_error) + "), ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: " + path + why + (c.moved ? "moved to " : not_moved + "copied to ") + (dir / aside) +
                  "\n");
    EXPECT_EQ(loaded.data, Data{});
    EXPECT_FALSE(loaded.keep_file.has_value());
    EXPECT_TRUE(in_order(seam.calls(), c.calls));
    for (const std::string& call : seam.calls()) EXPECT_NE(call.rfind("rename data.json", 0), 0u) << call;
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.moved);
    EXPECT_EQ(test::read_file(dir / aside), "{");
    if (c.name_taken) {
      EXPECT_EQ(test::read_file(dir / first), "older");
    }
  }
}

// The hard-link form links the new name and then removes the old one. When that removal fails
// because the old name is gone already (another program removed it), the new name is the file's
// last and stays; on any other failure the move is undone and the file copied.
TEST(FileSeams, ASetAsideWhoseOldNameCannotBeRemovedLosesNothing) {
  for (const int err : {ENOENT, EBUSY}) {
    SCOPED_TRACE(std::strerror(err));
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, "{");
    test::ArmedSeam seam(
        {.folder = dir.path(), .exclusive_rename_error = EINVAL, .unlink_path = path, .unlink_error = err});
    testing::internal::CaptureStderr();
    load_data_file(path, kNow);
    const std::string why = " unreadable (EOF while parsing an object at line 1 column 1), ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: " + path + why +
                  (err == ENOENT ? "moved to " : "cannot move it (" + os_error(err) + "), copied to ") +
                  (dir / kAside) + "\n");
    EXPECT_TRUE(in_order(seam.calls(), {"link data.json " + kAside}));
    EXPECT_EQ(test::read_file(dir / kAside), "{");
    if (err != ENOENT) {
      // Undone first: the copy is a file of its own, and data.json is as it was.
      EXPECT_TRUE(in_order(seam.calls(), {"link data.json " + kAside, "unlink " + kAside, "open " + kAside}));
      EXPECT_EQ(test::read_file(path), "{");
    }
  }
}

// A folder at the temporary name is named as one whatever unlink would answer for it: Darwin's
// answers EPERM, Linux's EISDIR.
TEST(FileSeams, AFolderAtTheTemporaryNameIsSaidToBeOneOnEitherSystem) {
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  test::write_file(path, "{}");
  fs::create_directory(path + ".tmp");
  test::ArmedSeam seam({.folder = dir.path(), .unlink_path = path + ".tmp", .unlink_error = EPERM});
  EXPECT_EQ(write_data_file(path, test::stored_data()), path + ".tmp: " + os_error(EISDIR));
  EXPECT_EQ(test::read_file(path), "{}");
}

// A close interrupted by a signal has closed the descriptor and the data written stays written: the
// save goes on and succeeds.
TEST(FileSeams, ASaveWhoseCloseIsInterruptedSucceeds) {
  test::ScratchDir dir;
  const std::string path = dir / "data.json";
  test::write_file(path, "{}");
  test::ArmedSeam seam({.folder = dir.path(), .close_path = path + ".tmp", .close_error = EINTR});
  EXPECT_EQ(write_data_file(path, test::stored_data()), std::nullopt);
  EXPECT_TRUE(in_order(seam.calls(), {"open data.json.tmp", "rename data.json.tmp data.json"}));
  EXPECT_EQ(test::read_file(path), write_data(test::stored_data()));
}

}  // namespace
}  // namespace nk
