// The shared file routines: reads stop at their limit, a replacement keeps the mode of what it
// replaces, and a failed one leaves the old file and no temporary file.
#include "files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <optional>

#include "file_calls_seam.hpp"
#include "file_kinds.hpp"
#include "in_child.hpp"
#include "support.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ReadRegularFile, KeepsAtMostTheLimit) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t limit;
    FileStatus status;
    std::uint64_t size;  // told when too large
  };
  const Case cases[] = {
      {"empty", "", 4, FileStatus::ok, 0},
      {"exactly the limit", "abcd", 4, FileStatus::ok, 0},
      {"one byte over", "abcde", 4, FileStatus::too_large, 5},
      {"one byte at a limit of none", "a", 0, FileStatus::too_large, 1},
      {"more than one read's buffer", std::string(200000, 'x'), 200000, FileStatus::ok, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    test::write_file(dir / "f", c.bytes);
    std::string out = "left over";
    const FileResult r = read_regular_file(dir / "f", c.limit, out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(out, c.status == FileStatus::ok ? c.bytes : "");
    if (c.status == FileStatus::too_large) {
      EXPECT_EQ(r.size, c.size);
    }
  }
}

// The size the file system reports only decides whether to start; the read itself stops one byte
// past the limit. Files of the process file system say 0 bytes and hold more.
TEST(ReadRegularFile, StopsAtTheLimitWhateverTheSizeSaid) {
  const std::string path = "/proc/self/status";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
    GTEST_SKIP() << "no file here whose size says 0 while it holds more";
  std::string out;
  const FileResult over = read_regular_file(path, 16, out);
  EXPECT_EQ(over.status, FileStatus::too_large);
  EXPECT_EQ(over.size, 17u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_regular_file(path, 1 << 20, out).status, FileStatus::ok);
  EXPECT_NE(out.find("Name:"), std::string::npos);
}

TEST(FileErrorText, SaysWhatWasFound) {
  EXPECT_EQ(file_error_text(file_failed(ENOENT)), "No such file or directory (os error 2)");
  EXPECT_EQ(file_error_text(file_not_regular(S_IFIFO | 0644)), "a FIFO, not a regular file");
  EXPECT_EQ(file_error_text(file_too_large(1099511627776, 268435456)),
            "1099511627776 bytes, over the limit of 268435456 bytes");
}

// Under a umask that would leave a new file readable by everyone.
TEST(ReplaceFile, KeepsTheReplacedFilesModeAndMakesNewFiles0600) {
  test::UmaskGuard umask(022);
  struct Case {
    const char* what;
    std::optional<mode_t> before;  // none: no file yet
    bool through_link;
    mode_t after;
  };
  const Case cases[] = {
      {"a new file", std::nullopt, false, 0600},
      {"a new file behind a dangling link", std::nullopt, true, 0600},
      {"a private file", 0600, false, 0600},
      {"a file the group may read", 0640, false, 0640},
      {"a file everyone may run", 0755, false, 0755},
      {"a read-only file", 0444, false, 0444},
      {"a file the group may read, behind a link", 0640, true, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string target = dir / "real.json";
    if (c.before) {
      test::write_file(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), *c.before), 0);
    }
    const std::string path = c.through_link ? dir / "data.json" : target;
    if (c.through_link) fs::create_symlink("real.json", path);
    ASSERT_TRUE(is_ok(replace_file(path, "new", "json.tmp")));
    EXPECT_EQ(test::read_file(target), "new");
    EXPECT_EQ(mode_of(target), c.after);
    EXPECT_EQ(fs::is_symlink(path), c.through_link);
  }
}

TEST(CreateNewFile, Is0600WhateverTheUmask) {
  test::UmaskGuard umask(0);
  test::ScratchDir dir;
  ASSERT_TRUE(is_ok(create_new_file(dir / "aside.json", "kept")));
  EXPECT_EQ(mode_of(dir / "aside.json"), 0600u);
  EXPECT_EQ(create_new_file(dir / "aside.json", "again").err, EEXIST);
  EXPECT_EQ(test::read_file(dir / "aside.json"), "kept");
}

// Folders made for a file are private whatever the umask: anyone who may write in one could
// replace the file. A folder that exists keeps its mode.
TEST(CreateFolders, MakesEachMissingFolder0700AndLeavesExistingOnesAlone) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    test::UmaskGuard umask(mask);
    test::ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "kept").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "kept").c_str(), 0755), 0);
    ASSERT_TRUE(is_ok(create_folders(dir / "kept/Library/Application Support/Nuvelara Kwint")));
    EXPECT_EQ(mode_of(dir / "kept"), 0755u);
    for (const char* made : {"kept/Library", "kept/Library/Application Support", "kept/Library/Application Support/Nuvelara Kwint"})
      EXPECT_EQ(mode_of(dir / made), 0700u) << made;
  }
}

// Assigning to a descriptor closes the one it held: a lock left open would keep this very copy out.
TEST(FileDescriptor, AssigningClosesTheOneHeld) {
  test::ScratchDir dir;
  test::write_file(dir / "a", "");
  FileDescriptor held(::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held.is_open());
  const int old = held.get();
  FileDescriptor other(::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other.is_open());
  const int kept = other.get();
  held = std::move(other);
  EXPECT_EQ(held.get(), kept);
  EXPECT_FALSE(other.is_open());
  EXPECT_EQ(::fcntl(old, F_GETFD), -1) << "the descriptor held before is still open";
  EXPECT_EQ(errno, EBADF);
}

// A rename that fails (another program took the temporary file, a target the system will not
// replace, a folder that may not be written): the target is as it was, no temporary file is left,
// and the line names the temporary file only when it was gone; otherwise the target, when it is
// not the file named.
TEST(ReplaceFile, AFailedRenameLeavesTheTargetAndNoTemporary) {
  struct Case {
    int err;
    bool through_link;
    const char* names;  // before the error's text; {dir} for the test folder
  };
  const Case cases[] = {
      {ENOENT, false, "{dir}/data.json.tmp: "},
      {EPERM, false, ""},
      {EACCES, false, ""},
      {EPERM, true, "{dir}/real.json: "},
      {ENOENT, true, "{dir}/real.json.tmp: "},
  };
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(os_error(c.err) + (c.through_link ? ", through a link" : "") +
                   (existing ? ", replacing a file" : ", making a new file"));
      test::ScratchDir dir;
      const std::string path = dir / "data.json";
      const std::string target = c.through_link ? dir / "real.json" : path;
      if (c.through_link) fs::create_symlink("real.json", path);
      if (existing) test::write_file(target, "old");
      FileResult r;
      {
        test::ArmedSeam seam({.folder = dir.path(), .rename_error = c.err});
        r = replace_file(path, "new", "json.tmp");
      }
      std::string names = c.names;
      if (const auto at = names.find("{dir}"); at != std::string::npos) names.replace(at, 5, dir.path());
      EXPECT_EQ(file_error_text(r), names + os_error(c.err));
      std::vector<std::string> left;
      if (c.through_link) left.push_back("data.json");
      if (existing) left.push_back(c.through_link ? "real.json" : "data.json");
      std::sort(left.begin(), left.end());
      EXPECT_EQ(test::names_in(dir.path()), left);
      if (existing) {
        EXPECT_EQ(test::read_file(target), "old");
      }
      // The next attempt works.
      ASSERT_TRUE(is_ok(replace_file(path, "new", "json.tmp")));
      EXPECT_EQ(test::read_file(target), "new");
    }
  }
}

// A write that fails half-way, as on a full disk: the old file stays whole, or no file appears,
// and no temporary file is left behind.
TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "replacing a file" : "making a new file");
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    if (existing) test::write_file(path, "old");
    test::in_child_process([&] {
      test::limit_file_size(10);
      const FileResult r = replace_file(path, std::string(100, 'n'), "json.tmp");
      EXPECT_EQ(r.status, FileStatus::failed);
      EXPECT_EQ(r.err, EFBIG);
    });
    if (existing) {
      EXPECT_EQ(test::read_file(path), "old");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "data.json.tmp")));
  }
}

// A message names the file the system refused: the temporary file or a link's target when that is
// where the failure was, nothing more when it was the file named.
TEST(ReplaceFile, NamesTheFileTheSystemRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    const char* text;  // {dir} for the test folder
  };
  const Case cases[] = {
      {"a folder at the temporary name",
       [](const std::string& dir) {
         test::write_file(dir + "/data.json", "old");
         fs::create_directory(dir + "/data.json.tmp");
       },
       "{dir}/data.json.tmp: Is a directory (os error 21)"},
      {"a folder at the name", [](const std::string& dir) { fs::create_directory(dir + "/data.json"); },
       "Is a directory (os error 21)"},
      {"a folder behind a link",
       [](const std::string& dir) {
         fs::create_directory(dir + "/real");
         fs::create_symlink("real", dir + "/data.json");
       },
       "{dir}/real: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    c.make(dir.path());
    std::string text = c.text;
    if (const auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.path());
    EXPECT_EQ(file_error_text(replace_file(dir / "data.json", "new", "json.tmp")), text);
  }
}

// Removing a name never follows it and never takes a folder; nothing there is no error.
TEST(RemoveFile, TakesAnythingButAFolderAndNeverWhatALinkReaches) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& path)> make;
    bool removed;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) { return true; }, true},
      {"a regular file", [](const std::string& path) { test::write_file(path, "x"); return true; }, true},
      {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }, true},
      {"a socket", [](const std::string& path) { return test::make_socket(path); }, true},
      {"a link to a folder",
       [](const std::string& path) {
         fs::create_directory(path + "-target");
         fs::create_symlink(path + "-target", path);
         return true;
       },
       true},
      {"a folder", [](const std::string& path) { return fs::create_directory(path); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "item";
    ASSERT_TRUE(c.make(path));
    const FileResult r = remove_file(path);
    EXPECT_EQ(is_ok(r), c.removed) << file_error_text(r);
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(r.err, EISDIR);
    }
    if (fs::exists(path + "-target")) {
      EXPECT_TRUE(fs::is_directory(path + "-target"));
    }
  }
}

// What a killed replacement leaves at its temporary name goes; anything else there stays.
TEST(RemoveTemporaryFile, TakesOnlyARegularFileAtTheTemporaryName) {
  test::ScratchDir dir;
  const std::string path = dir / "item.plist";
  test::write_file(dir / "item.plist.tmp", "half");
  EXPECT_TRUE(is_ok(remove_temporary_file(path, "plist.tmp")));
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{});
  fs::create_directory(dir / "item.plist.tmp");
  EXPECT_TRUE(is_ok(remove_temporary_file(path, "plist.tmp")));
  EXPECT_TRUE(fs::is_directory(dir / "item.plist.tmp"));
}

// Closed standard descriptors are opened on the null device, so that the next file opened does not
// become standard error; open ones are left alone.
TEST(OpenStandardDescriptors, OpensOnlyTheClosedOnes) {
  test::ScratchDir dir;
  const std::string null_device = dir / "null";
  test::write_file(null_device, "");
  test::in_child_process([&] {
    ::close(2);
    ASSERT_TRUE(open_standard_descriptors(null_device));
    struct stat fd2{}, file{};
    ASSERT_EQ(::fstat(2, &fd2), 0);
    ASSERT_EQ(::stat(null_device.c_str(), &file), 0);
    EXPECT_EQ(fd2.st_ino, file.st_ino);
    // The next file opened gets a number of its own.
    FileDescriptor next;
    ASSERT_TRUE(is_ok(open_regular_file(dir / "lock", Access::read_write, Links::refuse, Missing::create, next)));
    EXPECT_GT(next.get(), 2);
    struct stat fd1{};
    ASSERT_EQ(::fstat(1, &fd1), 0);
    EXPECT_NE(fd1.st_ino, file.st_ino);
  });
}

}  // namespace
}  // namespace nk
