// Launch at login: the file's path and text, the start-up refresh and the menu's toggle.
#include "login_item.hpp"

#include <cstdio>

#include "login_item_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

TEST(LoginItemText, EscapesThePathInOrderAndKeepsApostrophes) {
  struct Case {
    const char* path;
    const char* escaped;
  };
  const Case cases[] = {
      {"/Applications/A&B.app/Contents/MacOS/app", "/Applications/A&amp;B.app/Contents/MacOS/app"},
      {"/x/&lt;/y", "/x/&amp;lt;/y"},  // the ampersand once, first
      {"/x/<a>/y", "/x/&lt;a&gt;/y"},
      {"/x/\"q\"/y", "/x/&quot;q&quot;/y"},
      {"/x/\r/y", "/x/&#13;/y"},                       // a reader would turn a raw one into a line feed
      {"/x/&\r", "/x/&amp;&#13;"},                     // the reference is not escaped again
      {"/Users/o'neil/app", "/Users/o'neil/app"},
      {"/Программы/Квинт", "/Программы/Квинт"},
      {"/x/\xFF/y", "/x/\xEF\xBF\xBD/y"},             // a byte that starts nothing
      {"/x/\xE2\x82/y", "/x/\xEF\xBF\xBD/y"},         // a cut sequence is one piece
      {"/x/\xED\xA0\x80", "/x/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three pieces
      {"/x/\xC3&", "/x/\xEF\xBF\xBD&amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_plist_text(c.path), c.escaped) << c.path;
}

TEST(LoginItemText, IsTheLaunchAgentForTheExecutable) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key><string>local.nuvelara-kwint</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>/Applications/A&amp;B.app/Contents/MacOS/app</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key><true/>\n"
      "  <key>KeepAlive</key><false/>\n"
      "  <key>ProcessType</key><string>Interactive</string>\n"
      "  <key>LimitLoadToSessionType</key><string>Aqua</string>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(login_item_plist("/Applications/A&B.app/Contents/MacOS/app"), expected);
}

TEST_F(LoginItem, PathIsUnderHomeOrRelativeWithoutIt) {
  EXPECT_EQ(login_item_path(), plist_path());
  setenv("HOME", (home_ + "/").c_str(), 1);
  EXPECT_EQ(login_item_path(), plist_path());
  unsetenv("HOME");
  EXPECT_EQ(login_item_path(), "./Library/LaunchAgents/local.nuvelara-kwint.plist");
}

TEST_F(LoginItem, StartUpRewritesAnExistingFileOnlyWhenItDiffersAndRunsFromABundle) {
  const std::string expected = login_item_plist(bundled_exe);
  std::string one_byte_off = expected;
  one_byte_off[one_byte_off.size() - 3] = 'X';
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    const char* exe;
    std::optional<std::string> after;
    bool rewritten;
  };
  const Case cases[] = {
      {"no file", std::nullopt, bundled_exe, std::nullopt, false},
      {"the same text", expected, bundled_exe, expected, false},
      {"one byte differs", one_byte_off, bundled_exe, expected, true},
      {"an empty file", std::string(), bundled_exe, expected, true},
      {"the text and one byte more", expected + "\n", bundled_exe, expected, true},  // read no further
      {"outside a bundle", one_byte_off, "/usr/local/bin/nuvelara-kwint", one_byte_off, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.before) {
      write_plist(*c.before);
      age_plist();
    }
    const long long mtime = plist_mtime();
    macsim::desk().executable_path = c.exe;
    testing::internal::CaptureStderr();
    launch();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::filesystem::exists(plist_path()), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(read_plist(), *c.after);
    }
    if (c.before) {
      EXPECT_EQ(plist_mtime() != mtime, c.rewritten);
    }
  }
}

TEST_F(LoginItem, StartUpIgnoresAFileItCannotReadOrWrite) {
  std::filesystem::create_directories(plist_path());  // a folder where the file should be
  macsim::desk().executable_path = bundled_exe;
  testing::internal::CaptureStderr();
  launch();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_directory(plist_path()));
}

// A toggle killed between its write and its rename left a whole temporary file: start-up removes
// it, with or without a file in place, and launch at login stays as the file says.
TEST_F(LoginItem, StartUpRemovesATemporaryFileAKilledToggleLeft) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "a file in place" : "no file");
    TearDown();
    SetUp();
    std::filesystem::create_directories(std::filesystem::path(plist_path()).parent_path());
    if (installed) write_plist("anything");
    write_file(plist_path() + ".tmp", login_item_plist("/opt/kwint/nuvelara-kwint"));
    testing::internal::CaptureStderr();
    launch();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(plist_path() + ".tmp")));
    EXPECT_EQ(login_check_mark(), installed ? 1 : 0);
  }
}

TEST_F(LoginItem, TheMenuEntryTogglesTheFileAndItsCheckMarkFollowsIt) {
  macsim::desk().executable_path = "/opt/kwint/nuvelara-kwint";  // outside a bundle: the toggle still writes
  launch();
  EXPECT_EQ(login_check_mark(), 0);
  ASSERT_TRUE(macsim::pick({"Запуск при входе в систему"}));
  EXPECT_EQ(read_plist(), login_item_plist("/opt/kwint/nuvelara-kwint"));
  EXPECT_EQ(login_check_mark(), 1);
  ASSERT_TRUE(macsim::pick({"Запуск при входе в систему"}));
  EXPECT_FALSE(std::filesystem::exists(plist_path()));
  EXPECT_EQ(login_check_mark(), 0);
}

TEST_F(LoginItem, ALongExecutablePathIsWrittenWhole) {
  const std::string exe = "/Volumes/" + std::string(1500, 'k') + "/Nuvelara Kwint.app/Contents/MacOS/nuvelara-kwint";
  macsim::desk().executable_path = exe;
  launch();
  run_menu_command(6);
  EXPECT_EQ(read_plist(), login_item_plist(exe));
  EXPECT_NE(read_plist().find(exe), std::string::npos);
}

TEST_F(LoginItem, TheToggleDecidesByTheFileAtTheMomentOfTheCommand) {
  launch();
  write_plist("anything");
  EXPECT_EQ(login_check_mark(), 1);
  // Someone else removes it while the menu shows the check mark: choosing the entry writes it again.
  std::filesystem::remove(plist_path());
  run_menu_command(6);
  EXPECT_TRUE(std::filesystem::exists(plist_path()));
  // And a file made behind the menu's back is removed.
  run_menu_command(6);
  EXPECT_FALSE(std::filesystem::exists(plist_path()));
}

TEST_F(LoginItem, FailuresOfTheTogglePrintOneLineEach) {
  launch();
  // A folder at the path counts as installed, and cannot be removed as a file.
  std::filesystem::create_directories(plist_path());
  EXPECT_EQ(login_check_mark(), 1);
  testing::internal::CaptureStderr();
  run_menu_command(6);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("nuvelara-kwint: autostart: ", 0), 0u) << err;
  EXPECT_NE(err.find(" (os error "), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(std::filesystem::is_directory(plist_path()));

  // The LaunchAgents folder cannot be made where a file stands.
  std::filesystem::remove_all(home_ + "/Library");
  std::ofstream(home_ + "/Library") << "a file";
  testing::internal::CaptureStderr();
  run_menu_command(6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nuvelara-kwint: autostart: " + home_ + "/Library: Not a directory (os error 20)\n");
}

// launchd reads the file as XML 1.0, which has no way to hold most C0 controls or U+FFFE/U+FFFF, not
// even escaped. Such a path is refused; its neighbours, and U+FFFD from bytes that are not UTF-8, pass.
struct PathCharacter {
  const char* name;
  std::string text;  // as it appears in the executable's path
  const char* refused_as;  // the code point the error names; none: the path is written
  std::string reads_as = text;  // what an XML reader finds in the written file
};

const PathCharacter path_characters[] = {
    {"U+0001", "\x01", "U+0001"},
    {"U+0008", "\x08", "U+0008"},
    {"U+000B", "\x0B", "U+000B"},
    {"U+000C", "\x0C", "U+000C"},
    {"U+000E", "\x0E", "U+000E"},
    {"U+001B", "\x1B", "U+001B"},
    {"U+001F", "\x1F", "U+001F"},
    {"U+FFFE", "\xEF\xBF\xBE", "U+FFFE"},
    {"U+FFFF", "\xEF\xBF\xBF", "U+FFFF"},
    {"the first of two", "\x02\x03", "U+0002"},
    {"after a byte that is not UTF-8", "\xFF\x7F\x01", "U+0001"},
    {"tab", "\t", nullptr},
    {"line feed", "\n", nullptr},
    {"carriage return", "\r", nullptr},
    {"space", " ", nullptr},
    {"U+007F", "\x7F", nullptr},
    {"U+0085", "\xC2\x85", nullptr},
    {"U+FFFD", "\xEF\xBF\xBD", nullptr},
    {"bytes that are not UTF-8", "\xFF\xFE\xEF\xBF", nullptr,  // each becomes U+FFFD
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"carriage return and line feed", "\r\n", nullptr},
    {"U+1FFFE", "\xF0\x9F\xBF\xBE", nullptr},
};

std::string exe_with(const std::string& character) {
  return "/Applications/Nuvelara" + character + "Kwint.app/Contents/MacOS/nuvelara-kwint";
}

// The program's path in the file as a real XML reader (Python's plistlib) reads it.
std::string program_read_back(const std::string& plist) {
  const std::string command =
      "python3 -c 'import plistlib, sys; "
      "sys.stdout.buffer.write(plistlib.load(sys.stdin.buffer)[\"ProgramArguments\"][0].encode())' < '" +
      plist + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "(python3 did not start)";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (::pclose(pipe) != 0) return "(python3 could not read the file)";
  return out;
}

TEST_F(LoginItem, TheToggleRefusesAPathThatAPropertyListCannotCarry) {
  for (const PathCharacter& c : path_characters) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string exe = exe_with(c.text);
    macsim::desk().executable_path = exe;
    launch();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(macsim::pick({"Запуск при входе в систему"}));
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refused_as) {
      EXPECT_EQ(err, "nuvelara-kwint: autostart: the executable's path holds " + std::string(c.refused_as) +
                         ", a character a property list cannot carry, so launchd could not read the file\n");
      EXPECT_FALSE(std::filesystem::exists(home_ + "/Library/LaunchAgents"));
      EXPECT_EQ(login_check_mark(), 0);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(read_plist(), login_item_plist(exe));
      EXPECT_EQ(program_read_back(plist_path()), exe_with(c.reads_as));
      EXPECT_EQ(login_check_mark(), 1);
    }
  }
}

TEST_F(LoginItem, StartUpLeavesTheFileAloneForAPathThatAPropertyListCannotCarry) {
  const std::string stale = login_item_plist("/Applications/Old.app/Contents/MacOS/nuvelara-kwint");
  for (const PathCharacter& c : path_characters) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    write_plist(stale);
    age_plist();
    const long long mtime = plist_mtime();
    const std::string exe = exe_with(c.text);
    macsim::desk().executable_path = exe;
    testing::internal::CaptureStderr();
    launch();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_plist(), c.refused_as ? stale : login_item_plist(exe));
    EXPECT_EQ(plist_mtime() == mtime, c.refused_as != nullptr);
  }
}

TEST_F(LoginItem, WithoutHomeTheToggleWritesBelowTheWorkingFolder) {
  launch();
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(home_);
  unsetenv("HOME");
  run_menu_command(6);
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(plist_path()));
}

}  // namespace
}  // namespace nk::test
