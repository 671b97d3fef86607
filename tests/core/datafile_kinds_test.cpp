// What stands at the data file's place, at its temporary name and at its set-aside name: only a
// regular file is ever read or replaced, and nothing else there is followed, moved or written over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "datafile.hpp"
#include "engine.hpp"
#include "file_kinds.hpp"
#include "stored_data.hpp"
#include "support.hpp"
#include "unprivileged.hpp"

namespace nk {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1714543500.25;  // 2024-05-01 06:05:00.25 UTC

std::string filled(std::string text, const std::string& dir, const std::string& path) {
  for (auto [mark, value] : {std::pair<std::string, std::string>{"{path}", path}, {"{dir}", dir}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

using test::Found;

// The type of what is at a path, its size and the device it stands for; none when absent.
std::optional<Found> found_at(const std::string& path) { return test::found_at(path, S_IFMT); }

// Names of temporary files beside `target`: a save that failed or stopped before its rename.
std::vector<std::string> temporaries_beside(const std::string& target) {
  const fs::path t(target);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(t.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(t.stem().string() + ".", 0) == 0 && name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

TEST(DataFileKinds, OnlyARegularFileIsReadAndReplaced) {
  struct Case {
    const char* what;
    // Puts the thing at dir/data.json; false when it cannot be made here.
    std::function<bool(const std::string& dir)> make;
    std::string target;     // the link's final target ({dir} filled in), or data.json itself
    bool read;              // the stored data loads; else the defaults
    std::string load_line;  // printed once while loading; empty: nothing
    std::string save_line;  // printed by each save; empty: the save writes the target
  };
  auto link_to = [](std::string to) {
    return [to](const std::string& dir) {
      fs::create_symlink(filled(to, dir, ""), dir + "/data.json");
      return true;
    };
  };
  // A character device node in the test folder, and data.json a link to it.
  auto link_to_device = [](std::string name, test::DeviceLike like) {
    return [name, like](const std::string& dir) {
      if (!test::make_device_node(dir + "/" + name, like)) return false;
      fs::create_symlink(name, dir + "/data.json");
      return true;
    };
  };
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  const std::string no_entry = "No such file or directory (os error 2)";
  const Case cases[] = {
      {"a FIFO", [](const std::string& dir) { return ::mkfifo((dir + "/data.json").c_str(), 0600) == 0; },
       "{path}", false, "{path} unreadable (a FIFO, not a regular file), left as it is",
       "cannot save {path}: a FIFO, not a regular file"},
      {"a socket", [](const std::string& dir) { return test::make_socket(dir + "/data.json"); }, "{path}", false,
       "{path} unreadable (a socket, not a regular file), left as it is",
       "cannot save {path}: a socket, not a regular file"},
      {"a link to a null-like device made here (skipped unless root may make one)",
       link_to_device("null", test::DeviceLike::null_device), "{dir}/null", false,
       "{path} unreadable (a character device, not a regular file), a link left as it is",
       "cannot save {path}: {dir}/null: a character device, not a regular file"},
      {"a link to a zero-like device made here (skipped unless root may make one)",
       link_to_device("zero", test::DeviceLike::zero_device), "{dir}/zero", false,
       "{path} unreadable (a character device, not a regular file), a link left as it is",
       "cannot save {path}: {dir}/zero: a character device, not a regular file"},
      {"a looping link",
       [](const std::string& dir) {
         fs::create_symlink("data.json", dir + "/other.json");
         fs::create_symlink("other.json", dir + "/data.json");
         return true;
       },
       "{path}", false, "{path} unreadable (" + loop + "), a link left as it is", "cannot save {path}: " + loop},
      {"a dangling link into a folder that exists",
       [&](const std::string& dir) {
         fs::create_directory(dir + "/synced");
         return link_to("{dir}/synced/real.json")(dir);
       },
       "{dir}/synced/real.json", false, "", ""},
      {"a dangling link into a missing folder", link_to("{dir}/synced/real.json"), "{dir}/synced/real.json", false,
       "{path} unreadable (" + no_entry + "), a link left as it is",
       "cannot save {path}: {dir}/synced/real.json: " + no_entry},
      {"a link to a regular file",
       [&](const std::string& dir) {
         fs::create_directory(dir + "/synced");
         test::write_file(dir + "/synced/real.json", write_data(test::stored_data()));
         return link_to("synced/real.json")(dir);
       },
       "{dir}/synced/real.json", true, "", ""},
      {"a regular file",
       [](const std::string& dir) {
         test::write_file(dir + "/data.json", write_data(test::stored_data()));
         return true;
       },
       "{path}", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    const std::string target = filled(c.target, dir.path(), path);
    if (!c.make(dir.path())) {
      // Only a device node needs more than a user has (root, and a system that lets it make one).
      test::say_skipped(c.what);
      continue;
    }
    // Loading and saving run as an unprivileged user, so that a faulty save cannot write into a
    // device node; what root made for the row is handed over to that user first.
    test::give_to_unprivileged_user(dir.path());
    test::as_unprivileged_user(dir.path(), [&] {
      const std::optional<Found> before = found_at(target);
      const std::optional<Found> folder_before = found_at(fs::path(target).parent_path());
      const bool link = fs::is_symlink(path);
      const fs::path link_to_before = link ? fs::read_symlink(path) : fs::path();
      test::Watchdog watchdog;

      testing::internal::CaptureStderr();
      LoadedData loaded = load_data_file(path, kNow);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                c.load_line.empty() ? "" : "nuvelara-kwint: " + filled(c.load_line, dir.path(), path) + "\n");
      EXPECT_EQ(loaded.data, c.read ? test::stored_data() : Data{});
      EXPECT_EQ(found_at(target), before) << "loading moved or changed " << target;

      App app = build_app_state(loaded.data, path, false, test::clocks_at(kNow));
      app.keep_data_file = loaded.keep_file;
      app.data.settings.kwint = Kwint::frosted;
      testing::internal::CaptureStderr();
      save_state(app, kNow);
      save_state(app, kNow + 1);
      const std::string save_line = "nuvelara-kwint: " + filled(c.save_line, dir.path(), path) + "\n";
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.save_line.empty() ? "" : save_line + save_line);

      if (c.save_line.empty()) {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(test::read_file(target), write_data(app.data));
      } else {
        EXPECT_EQ(found_at(target), before) << "a save wrote over " << target;
        EXPECT_EQ(found_at(fs::path(target).parent_path()), folder_before) << "a save made the target's folder";
      }
      if (link) {
        ASSERT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), link_to_before);
      }
      EXPECT_EQ(temporaries_beside(target), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(dir / "data.corrupt-1714543500.json"));
    });
  }
}

// Whatever is at the temporary file's name is removed, never written through, and never blocks
// the save; the data file is a regular file afterwards.
TEST(DataFileKinds, TemporaryNameIsNeverFollowed) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;  // puts something at dir/data.json.tmp
  };
  const Case cases[] = {
      {"a link to another file of the user's",
       [](const std::string& dir) { fs::create_symlink("notes.txt", dir + "/data.json.tmp"); }},
      {"a link to a file not there yet",
       [](const std::string& dir) { fs::create_symlink(dir + "/new.txt", dir + "/data.json.tmp"); }},
      {"a stale file left by a killed save, read-only",
       [](const std::string& dir) {
         test::write_file(dir + "/data.json.tmp", "{\"settings\": {\"dur");
         ::chmod((dir + "/data.json.tmp").c_str(), 0444);
       }},
      {"a FIFO", [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/data.json.tmp").c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    test::write_file(path, "{}");
    test::write_file(dir / "notes.txt", "my notes");
    c.make(dir.path());
    // As the user whom the read-only stale file binds.
    test::give_to_unprivileged_user(dir.path());
    test::as_unprivileged_user(dir.path(), [&] {
      test::Watchdog watchdog;
      Data d;
      d.settings.kwint = Kwint::frosted;
      EXPECT_EQ(write_data_file(path, d), std::nullopt);
      EXPECT_EQ(test::read_file(dir / "notes.txt"), "my notes");
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "new.txt")));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
      EXPECT_EQ(test::read_file(path), write_data(d));
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "data.json.tmp")));
    });
  }
}

// Through a link, the temporary file is made beside the final target, and a link planted there
// is not followed either.
TEST(DataFileKinds, TemporaryNameBesideALinksTargetIsNeverFollowed) {
  test::ScratchDir dir;
  fs::create_directory(dir / "synced");
  test::write_file(dir / "synced/real.json", "{}");
  fs::create_symlink("synced/real.json", dir / "data.json");
  test::write_file(dir / "notes.txt", "my notes");
  fs::create_symlink("../notes.txt", dir / "synced/real.json.tmp");
  Data d;
  d.settings.show_disc = false;
  EXPECT_EQ(write_data_file(dir / "data.json", d), std::nullopt);
  EXPECT_EQ(test::read_file(dir / "notes.txt"), "my notes");
  EXPECT_TRUE(fs::is_symlink(dir / "data.json"));
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "synced/real.json")));
  EXPECT_EQ(test::read_file(dir / "synced/real.json"), write_data(d));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "synced/real.json.tmp")));
}

// The file a test fills: data.json itself, or synced/real.json with data.json a link to it.
std::string file_behind(const test::ScratchDir& dir, bool through_link) {
  const std::string path = dir / "data.json";
  if (!through_link) return path;
  fs::create_directory(dir / "synced");
  fs::create_symlink("synced/real.json", path);
  return dir / "synced/real.json";
}

// A data file over 256 MiB is never read (sparse files here, so no disk space is used): it is set
// aside like a file that cannot be read, with its size in the message, and the defaults are used.
TEST(DataFileKinds, AFileOverTheLimitIsSetAsideUnread) {
  struct Case {
    const char* what;
    off_t size;
    bool through_link;  // data.json links to synced/real.json: it cannot be moved, nor copied unread
  };
  const Case cases[] = {
      {"one byte over 256 MiB", (off_t{256} << 20) + 1, false},
      {"1 TiB", off_t{1} << 40, false},
      {"1 TiB behind a link", off_t{1} << 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    const std::string file = file_behind(dir, c.through_link);
    test::write_file(file, "");
    if (::truncate(file.c_str(), c.size) != 0) {
      test::say_skipped(c.what);
      continue;
    }
    test::Watchdog watchdog;
    testing::internal::CaptureStderr();
    const LoadedData loaded = load_data_file(path, kNow);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.data, Data{});
    const std::string why = std::to_string(c.size) + " bytes, over the limit of 268435456 bytes";
    const std::string aside = dir / "data.corrupt-1714543500.json";
    if (c.through_link) {
      EXPECT_EQ(err, "nuvelara-kwint: " + path + " unreadable (" + why + "), cannot move it aside: it is a link\n");
      EXPECT_TRUE(loaded.keep_file.has_value());
      EXPECT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(c.size));
      EXPECT_FALSE(fs::exists(aside));
    } else {
      EXPECT_EQ(err, "nuvelara-kwint: " + path + " unreadable (" + why + "), moved to " + aside + "\n");
      EXPECT_EQ(loaded.keep_file, std::nullopt);
      EXPECT_FALSE(fs::exists(path));
      EXPECT_EQ(fs::file_size(aside), static_cast<std::uintmax_t>(c.size));
    }
  }
}

// A set-aside never replaces what has its name: the next free name "-1", "-2", ... is used and named.
TEST(DataFileKinds, SetAsideNeverReplacesAnything) {
  struct Case {
    const char* what;
    double now;
    std::vector<std::string> taken;  // regular files holding their own name, or links when ending in "@"
    bool through_link;               // data.json links to synced/real.json
    std::string used;                // the set-aside name
    std::string how;                 // "moved" or "copied"
  };
  const Case cases[] = {
      {"an older set-aside of the same second", kNow, {"data.corrupt-1714543500.json"}, false,
       "data.corrupt-1714543500-1.json", "moved"},
      {"two of them", kNow, {"data.corrupt-1714543500.json", "data.corrupt-1714543500-1.json"}, false,
       "data.corrupt-1714543500-2.json", "moved"},
      {"a clock before the epoch", -5, {"data.corrupt-0.json"}, false, "data.corrupt-0-1.json", "moved"},
      {"a dangling link at the name", kNow, {"data.corrupt-1714543500.json@"}, false,
       "data.corrupt-1714543500-1.json", "moved"},
      {"a copy of a file behind a link", kNow, {"data.corrupt-1714543500.json"}, true,
       "data.corrupt-1714543500-1.json", "copied"},
  };
  test::UmaskGuard umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string path = dir / "data.json";
    const std::string file = file_behind(dir, c.through_link);
    test::write_file(file, "{}}");
    ::chmod(file.c_str(), 0644);
    for (const std::string& name : c.taken) {
      if (name.ends_with("@")) fs::create_symlink(dir / "elsewhere.json", dir / name.substr(0, name.size() - 1));
      else test::write_file(dir / name, name);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_data(path, c.now), Data{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: " + path +
                                                          " unreadable (trailing characters at line 1 column 3), " +
                                                          c.how + " to " + dir / c.used + "\n");
    EXPECT_EQ(test::read_file(dir / c.used), "{}}");
    // A move keeps the file as it was; a copy is private, as a new file of the user's data is.
    struct stat st{};
    ASSERT_EQ(::stat((dir / c.used).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.how == "moved" ? 0644u : 0600u);
    for (const std::string& name : c.taken) {
      if (name.ends_with("@")) EXPECT_TRUE(fs::is_symlink(dir / name.substr(0, name.size() - 1)));
      else EXPECT_EQ(test::read_file(dir / name), name);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere.json")));
  }
}

}  // namespace
}  // namespace nk
