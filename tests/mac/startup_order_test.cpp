// The order of start-up, read from macsim's list of significant platform calls.
#include "login_item.hpp"
#include "shell_fixture.hpp"

namespace nk::test {
namespace {

using StartUpOrder = Shell;

// Start-up's steps as the platform sees them, in order. A step that is added to start-up adds its
// calls here at its place.
const std::vector<std::string> start_up_calls = {
    "executable path read",       // the launch-at-login file is checked against the executable
    "panel made",                 // the disc
    "status item made",
    "timer scheduled",            // the tick
    "status item title set",      // the first refresh, before any tick
    "panel shadow invalidated",   // after the disc was first marked for drawing
    "hot-key handler installed",
    "hot key registered",
    "bundle loaded",              // the update framework
    "updater controller made",
    "window made",                // the windows the environment asks for: statistics first
    "window shown: Статистика",
    "window made",
    "window shown: Настройки",
};

TEST_F(StartUpOrder, FollowsTheFixedOrderOfSteps) {
  // Every step that talks to the platform has something to do: a launch-at-login file, a bundled
  // executable, an update framework that loads and both windows asked for.
  const std::string exe = home_ + "/Kwint.app/Contents/MacOS/nuvelara-kwint";
  const std::string framework = home_ + "/Kwint.app/Contents/Frameworks/Sparkle.framework";
  std::filesystem::create_directories(framework);
  std::filesystem::create_directories(std::filesystem::path(login_item_path()).parent_path());
  std::ofstream(login_item_path()) << "old";
  macsim::desk().executable_path = exe;
  macsim::desk().private_frameworks_path = home_ + "/Kwint.app/Contents/Frameworks";
  macsim::desk().bundles.push_back({framework, true, true});
  setenv("NUVELARA_KWINT_OPEN_STATS", "", 1);
  setenv("NUVELARA_KWINT_OPEN_SETTINGS", "", 1);

  launch();

  const auto& calls = macsim::desk().calls;
  std::string seen;
  for (const auto& call : calls) seen += "\n  " + call;
  auto from = calls.begin();
  for (const std::string& expected : start_up_calls) {
    auto at = std::find(from, calls.end(), expected);
    ASSERT_NE(at, calls.end()) << "\"" << expected << "\" missing or out of order in:" << seen;
    from = at + 1;
  }
}

}  // namespace
}  // namespace nk::test
