// Ownership on the main road: what a tick, a refresh or an opened menu creates is let go again, so
// ten ticks a second for hours do not grow the process.
#include "shell_fixture.hpp"
#include "sound_player.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using Ownership = Shell;

// Each tick takes a usage sample (frontmost application and window list) and refreshes the
// status item, the most a tick ever does with platform objects.
void busy_tick() {
  {
    auto cell = APP.borrow_mut();
    App& app = **cell;
    double now = unix_now();
    app.last_sample_at = now - 1.5;
    app.phase_ended_at = now;
  }
  macsim::step_timers();
}

TEST_F(Ownership, TicksRefreshesAndMenusLeaveNoObjectsBehind) {
  launch();
  macsim::desk().frontmost = macsim::RunningApp{4242, "Preview"};
  macsim::desk().windows = std::vector<macsim::WindowEntry>{{4242, 0, "Report.pdf - Preview", false}};
  with_app([](App& app) {
    app.engine.run_state = TimerState{Run::running, unix_now() + 1200, 0};
    app.engine.running_since = unix_now() - 10;
  });
  // AppKit opens a menu inside the event loop's pool; the test does the same.
  auto open_menu = [] {
    objc::AutoreleasePool pool;
    return macsim::open_status_menu().size();
  };
  for (int i = 0; i < 3; ++i) busy_tick();
  ASSERT_GT(open_menu(), 0u);

  const long before = macsim::live_objects();
  int sets = macsim::desk().title_sets;
  for (int i = 0; i < 300; ++i) {
    busy_tick();
    if (i % 50 == 0) open_menu();
    refresh_status_item();
  }
  EXPECT_EQ(macsim::desk().title_sets, sets + 600);  // every tick did refresh, and sampled:
  with_app([](App& app) { EXPECT_FALSE(app.data.usage.empty()); });
  EXPECT_EQ(macsim::live_objects(), before);
}

// The audio thread's player keeps only the sounds still playing: each chime's data and every
// finished sound are let go.
TEST(SoundOwnership, EachChimeLeavesOnlyTheSoundsStillPlaying) {
  macsim::reset_desk();
  NSSoundPlayer player;
  KeptSounds kept;
  const auto wav = encode_wav(render_chime(chime_notes(Sound::start)));
  const long before = macsim::live_objects();
  for (int i = 0; i < 20; ++i) {
    macsim::finish_sounds();
    play_wav(player, kept, wav, chime_volume);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(macsim::live_objects(), before + 1) << i;
  }
  // Sounds still playing stay held, one object each.
  play_wav(player, kept, wav, chime_volume);
  EXPECT_EQ(macsim::live_objects(), before + 2);
  macsim::finish_sounds();
  play_wav(player, kept, std::vector<std::uint8_t>{1, 2, 3}, chime_volume);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(macsim::live_objects(), before);
}

}  // namespace
}  // namespace nk::test
