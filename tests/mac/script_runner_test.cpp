// The program run from a script: the commands for the shortcut, a combination held elsewhere and
// the executable's path.
#include <sys/wait.h>

#include "shell_fixture.hpp"

namespace nk::test {
namespace {

using ScriptRunner = Shell;

// exit_code stays -1 unless the program exited normally, for instance when a signal ended it.
struct ProgramRun {
  int exit_code = -1;
  std::string transcript;
};

// Writes the script into home, runs the program with HOME and MACSIM_SCRIPT pointing there, and
// sends stdout and stderr into one transcript file, which is read back.
ProgramRun run_program(const std::string& home, const std::string& script_text) {
  const std::string script = home + "/script.macsim";
  const std::string transcript = home + "/transcript.txt";
  std::ofstream(script) << script_text;
  // NK_PROGRAM joins the adjacent string literals at compile time; each path is wrapped in single
  // quotes so spaces survive the shell.
  std::string command = "env HOME='" + home + "' MACSIM_SCRIPT='" + script + "' '" NK_PROGRAM "' >'" + transcript +
                        "' 2>&1";
  int status = std::system(command.c_str());
  ProgramRun run;
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  run.transcript = text.str();
  return run;
}

// The script marks ⌥⌘P as taken by another program, switches the shortcut from ⌃⌥P to it in the
// menu, and then presses it.
TEST_F(ScriptRunner, ShowsATakenShortcutPressesAndTheExecutablePath) {
  ProgramRun run = run_program(home_,
                        "taken ⌥⌘P\n"
                        "exe /Applications/Nuvelara Kwint.app/Contents/MacOS/nuvelara-kwint\n"
                        "pick Сочетание клавиш: ⌃⌥P > ⌥⌘P\n"
                        "menu\n"
                        "press ⌥⌘P\n"
                        "wait 0.2\n"
                        "pick Запуск при входе в систему\n"
                        "quit\n");
  ASSERT_EQ(run.exit_code, 0) << run.transcript;
  const std::string& t = run.transcript;
  EXPECT_NE(t.find("nuvelara-kwint: shortcut ⌥⌘P not registered (-9878)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Сочетание клавиш: ⌥⌘P (занято другой программой)"), std::string::npos) << t;
  EXPECT_NE(t.find("hot key ⌥⌘P pressed: not registered by the program"), std::string::npos) << t;

  // The login item's plist keeps the executable path from the script's exe line, spaces included.
  std::ifstream plist(home_ + "/Library/LaunchAgents/local.nuvelara-kwint.plist");
  std::stringstream text;
  text << plist.rdbuf();
  EXPECT_NE(text.str().find("<string>/Applications/Nuvelara Kwint.app/Contents/MacOS/nuvelara-kwint</string>"),
            std::string::npos)
      << text.str();
  // The chosen shortcut is still saved although registering it failed.
  EXPECT_EQ(read_data_file().settings.hotkey, Hotkey::opt_cmd_p);
}

TEST_F(ScriptRunner, RefusesACombinationItCannotRead) {
  // A combination with no key, an unknown modifier, and exe with no path: each must end the run
  // with exit code 2.
  for (const char* line : {"press ⌃⌥", "taken Hyper-P", "exe"}) {
    ProgramRun run = run_program(home_, std::string(line) + "\nquit\n");
    EXPECT_EQ(run.exit_code, 2) << line;
    EXPECT_NE(run.transcript.find("script: cannot understand"), std::string::npos) << run.transcript;
  }
}

}  // namespace
}  // namespace nk::test
