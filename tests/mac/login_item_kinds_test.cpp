// What stands at the launch-at-login file's place: only a regular file (links followed) is read,
// replaced or removed; a missing one is made through a link only in a folder that exists; nothing
// else is opened, followed into or written over. And a write that fails leaves no file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "../core/file_kinds.hpp"
#include "../core/in_child.hpp"
#include "../core/support.hpp"
#include "../core/unprivileged.hpp"
#include "login_item.hpp"
#include "login_item_fixture.hpp"

namespace nk::test {
namespace {

namespace fs = std::filesystem;

// The type of what is at a path with its permissions, size and the device it stands for; none
// when nothing is there.
std::optional<Found> found_at(const std::string& path) { return test::found_at(path, ~mode_t{0}); }

// Names ending in ".tmp" in a folder: a write that failed or stopped before its rename.
std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().ends_with(".tmp")) names.push_back(e.path().filename().string());
  return names;
}

std::string filled(std::string text, const std::string& home, const std::string& plist) {
  for (auto [mark, value] : {std::pair<std::string, std::string>{"{plist}", plist}, {"{home}", home}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

// What a row leaves at the final target.
enum class After {
  unchanged,  // exactly what was there, or nothing
  written,    // a regular file holding the text for the running executable
  removed,    // nothing at the file's own path; a link's regular target stays
};

class LoginItemKinds : public LoginItem {};

// Only a regular file is read or replaced; turning launch at login off takes whatever stands at the
// name but a folder, so that it can always be turned off.
TEST_F(LoginItemKinds, OnlyARegularFileIsReadOrReplacedAndAnythingButAFolderRemoved) {
  struct Case {
    const char* what;
    // Puts the thing at the file's path (the LaunchAgents folder exists); false when it cannot be made here.
    std::function<bool(const std::string& home, const std::string& plist)> make;
    std::string target;    // the final target ({home}, {plist} filled in)
    bool installed;        // the check mark before the toggle
    After refresh;         // what the start-up refresh leaves
    std::string line;      // the toggle's line; empty: none
    After toggle;          // what the toggle leaves
    mode_t mode_written;   // the mode of a file the refresh or the toggle wrote
  };
  auto link_to = [](std::string to) {
    return [to](const std::string& home, const std::string& plist) {
      fs::create_symlink(filled(to, home, plist), plist);
      return true;
    };
  };
  // A character device node in HOME, and the file a link to it.
  auto link_to_device = [](std::string name, DeviceLike like) {
    return [name, like](const std::string& home, const std::string& plist) {
      if (!make_device_node(home + "/" + name, like)) return false;
      fs::create_symlink(home + "/" + name, plist);
      return true;
    };
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string&, const std::string& plist) { return ::mkfifo(plist.c_str(), 0600) == 0; },
       "{plist}", true, After::unchanged, "", After::removed, 0},
      {"a socket", [](const std::string&, const std::string& plist) { return make_socket(plist); }, "{plist}", true,
       After::unchanged, "", After::removed, 0},
      {"a link to a null-like device made here (skipped unless root may make one)",
       link_to_device("null", DeviceLike::null_device), "{home}/null", true, After::unchanged, "", After::removed, 0},
      {"a link to a zero-like device made here (skipped unless root may make one)",
       link_to_device("zero", DeviceLike::zero_device), "{home}/zero", true, After::unchanged, "", After::removed, 0},
      {"a looping link",
       [](const std::string& home, const std::string& plist) {
         fs::create_symlink(plist, home + "/other.plist");
         fs::create_symlink(home + "/other.plist", plist);
         return true;
       },
       "{plist}", false, After::unchanged, "Too many levels of symbolic links (os error 40)", After::unchanged, 0},
      {"a dangling link into a folder that exists",
       [&](const std::string& home, const std::string& plist) {
         fs::create_directory(home + "/synced");
         return link_to("{home}/synced/agent.plist")(home, plist);
       },
       "{home}/synced/agent.plist", false, After::unchanged, "", After::written, 0600},
      {"a dangling link into a missing folder", link_to("{home}/synced/agent.plist"), "{home}/synced/agent.plist",
       false, After::unchanged, "{home}/synced/agent.plist: No such file or directory (os error 2)", After::unchanged,
       0},
      {"a link to a regular file",
       [&](const std::string& home, const std::string& plist) {
         fs::create_directory(home + "/synced");
         std::ofstream(home + "/synced/agent.plist") << "an older text";
         ::chmod((home + "/synced/agent.plist").c_str(), 0640);
         return link_to("../../synced/agent.plist")(home, plist);
       },
       "{home}/synced/agent.plist", true, After::written, "", After::removed, 0640},
      {"a folder", [](const std::string&, const std::string& plist) { return fs::create_directory(plist); },
       "{plist}", true, After::unchanged, "Is a directory (os error 21)", After::unchanged, 0},
      {"a regular file",
       [](const std::string&, const std::string& plist) {
         std::ofstream(plist) << "an older text";
         ::chmod(plist.c_str(), 0644);
         return true;
       },
       "{plist}", true, After::written, "", After::removed, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::string plist = plist_path();
    const std::string agents = fs::path(plist).parent_path();
    const std::string target = filled(c.target, home_, plist);
    fs::create_directories(agents);
    if (!c.make(home_, plist)) {
      // Only a device node needs more than a user has (root, and a system that lets it make one).
      say_skipped(c.what);
      continue;
    }
    macsim::desk().executable_path = bundled_exe;
    const std::string text = login_item_plist(bundled_exe);
    // As a user whom permissions bind, so that a faulty write cannot reach a device; what root
    // made for the row is handed over to that user first.
    give_to_unprivileged_user(home_);
    as_unprivileged_user(home_, [&] {
      const std::optional<Found> before = found_at(target);
      const std::optional<Found> at_path = found_at(plist);
      const std::optional<Found> folder_before = found_at(fs::path(target).parent_path());
      // Checks what is at the final target and at the file's own path.
      auto expect_on_disk = [&](After after) {
        switch (after) {
          case After::unchanged:
            EXPECT_EQ(found_at(target), before) << "something was written at " << target;
            EXPECT_EQ(found_at(plist), at_path);
            EXPECT_EQ(found_at(fs::path(target).parent_path()), folder_before) << "a folder was made";
            break;
          case After::written: {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(read_file(target), text);
            struct stat st{};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode_written);
            if (target != plist) {
              EXPECT_EQ(found_at(plist), at_path) << "the link itself was replaced";
            }
            break;
          }
          case After::removed:
            EXPECT_FALSE(fs::exists(fs::symlink_status(plist)));
            // A link goes, never what it reaches: a regular target keeps what the refresh wrote,
            // a device stays as it was and is never opened.
            if (target != plist && before && S_ISREG(before->mode)) {
              EXPECT_EQ(read_file(target), text) << "a link's target went with it";
            } else if (target != plist) {
              EXPECT_EQ(found_at(target), before) << "what the link reached changed";
            }
            break;
        }
        EXPECT_EQ(temporaries_in(agents), std::vector<std::string>{});
        EXPECT_EQ(temporaries_in(fs::path(target).parent_path()), std::vector<std::string>{});
      };
      Watchdog watchdog;

      testing::internal::CaptureStderr();
      launch();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      expect_on_disk(c.refresh);
      EXPECT_EQ(login_check_mark(), c.installed ? 1 : 0);

      testing::internal::CaptureStderr();
      ASSERT_TRUE(macsim::pick({"Запуск при входе в систему"}));
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                c.line.empty() ? "" : "nuvelara-kwint: autostart: " + filled(c.line, home_, plist) + "\n");
      expect_on_disk(c.toggle);
      const bool on_after = c.toggle == After::written || (c.toggle == After::unchanged && c.installed);
      EXPECT_EQ(login_check_mark(), on_after ? 1 : 0);
    });
  }
}

// A full disk while the toggle writes: no file appears, so launch at login stays off, and the
// one line says why.
TEST_F(LoginItemKinds, AFailedWriteLeavesNoFileAndTheCheckMarkOff) {
  macsim::desk().executable_path = bundled_exe;
  fs::create_directories(fs::path(plist_path()).parent_path());
  in_child_process([&] {
    launch();
    // The text is longer; the line, written to a file of the test's, is not.
    ASSERT_GT(login_item_plist(bundled_exe).size(), 300u);
    limit_file_size(300);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(macsim::pick({"Запуск при входе в систему"}));
    // The file the system refused is named: the temporary file, written first.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvelara-kwint: autostart: " + plist_path() + ".tmp: File too large (os error 27)\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(plist_path())));
    EXPECT_EQ(temporaries_in(fs::path(plist_path()).parent_path()), std::vector<std::string>{});
    EXPECT_EQ(login_check_mark(), 0);
  });
}

// The same at start-up: the file there stays as it was, whole.
TEST_F(LoginItemKinds, AFailedRefreshLeavesTheOldFileWhole) {
  macsim::desk().executable_path = bundled_exe;
  write_plist("an older text");
  in_child_process([&] {
    limit_file_size(100);
    launch();
    EXPECT_EQ(read_plist(), "an older text");
    EXPECT_EQ(temporaries_in(fs::path(plist_path()).parent_path()), std::vector<std::string>{});
    EXPECT_EQ(login_check_mark(), 1);
  });
}

}  // namespace
}  // namespace nk::test
