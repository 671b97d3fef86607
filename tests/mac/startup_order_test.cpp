// The order of start-up, read from macsim's list of significant platform calls.
#include "clock.hpp"
#include "login_item.hpp"
#include "shell_fixture.hpp"
#include "sound.hpp"

namespace nk::test {
namespace {

using StartUpOrder = Shell;

// Start-up's steps as the platform sees them, in order. A step that is added to start-up adds its
// calls here at its place.
const std::vector<std::string> start_up_calls = {
    "NSThread detached",          // Cocoa learns of threads before the audio thread starts
    "screens read",               // the disc's place, found before the state is built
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

// The first steps talk to the platform only where the disc's place is found. By then the audio
// thread runs and the data file and the demo switch have been read, so what changes afterwards does
// not count; the state is installed only afterwards, built, pruned, before the launch-at-login check.
TEST_F(StartUpOrder, TheFirstStepsComeBeforeTheDiscIsPlacedAndTheStateBeforeTheLoginCheck) {
  const Date today = date_of(local_date_time(unix_now()));
  const Date long_ago = add_days(today, -200);
  Data data;
  data.settings.durations.focus_min = 30;
  data.usage = {Usage{long_ago, "Safari", "old", 60}, Usage{today, "Safari", "new", 60}};
  data.spans = {Span{long_ago, SpanKind::focus, 0, 60}, Span{today, SpanKind::focus, 0, 60}};
  write_data_file(data);
  macsim::desk().executable_path = home_ + "/Kwint.app/Contents/MacOS/nuvelara-kwint";
  std::filesystem::create_directories(std::filesystem::path(login_item_path()).parent_path());
  std::ofstream(login_item_path()) << "old";

  struct Moment {
    bool seen = false;
    bool audio_thread = false;
    bool state = false;
    std::size_t usage = 0, spans = 0;
  };
  Moment detaching, placing, login_check;
  macsim::desk().watch = [&](const std::string& what) {
    auto look = [](Moment& m) {
      m.seen = true;
      m.audio_thread = SOUND_SENDER.is_filled();
      auto cell = APP.borrow();
      m.state = cell->has_value();
      if (m.state) {
        m.usage = (*cell)->data.usage.size();
        m.spans = (*cell)->data.spans.size();
      }
    };
    if (what == "NSThread detached" && !detaching.seen) look(detaching);
    if (what == "screens read" && !placing.seen) {
      look(placing);
      // Read from here on, these would show in the state.
      setenv("NUVELARA_KWINT_DEMO", "", 1);
      Data other;
      other.settings.durations.focus_min = 45;
      write_data_file(other);
    }
    if (what == "executable path read" && !login_check.seen) look(login_check);
  };
  launch();
  macsim::desk().watch = nullptr;
  unsetenv("NUVELARA_KWINT_DEMO");

  // The audio thread uses Cocoa from its first sound: Cocoa must know of threads before it starts.
  ASSERT_TRUE(detaching.seen);
  EXPECT_FALSE(detaching.audio_thread);
  EXPECT_TRUE(macsim::cocoa_multithreaded());
  ASSERT_TRUE(placing.seen);
  EXPECT_TRUE(placing.audio_thread);
  EXPECT_FALSE(placing.state);
  ASSERT_TRUE(login_check.seen);
  EXPECT_TRUE(login_check.state);
  EXPECT_EQ(login_check.usage, 1u);  // the entry of 200 days ago is gone
  EXPECT_EQ(login_check.spans, 1u);
  with_app([&](App& app) {
    EXPECT_FALSE(app.demo);
    EXPECT_EQ(app.engine.secs_per_minute, 60);
    EXPECT_EQ(app.data.settings.durations.focus_min, 30u);
    EXPECT_EQ(app.data_path, data_path());
  });
}

}  // namespace
}  // namespace nk::test
