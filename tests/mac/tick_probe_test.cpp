// The tick timer's handler, the Probe over the simulated CoreGraphics and NSWorkspace, and the
// NSSound player of the audio thread.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app.hpp"
#include "probe.hpp"
#include "shell_fixture.hpp"
#include "sound_player.hpp"

namespace nk::test {
namespace {

using Tick = Shell;

TEST_F(Tick, FocusEndingDuringATickChimesAfterGivingStateBackAndRefreshesForTheWindow) {
  launch();
  with_app([](App& app) {
    app.engine.run_state = TimerState{Run::running, unix_now() - 0.05, 0};
    app.engine.running_since = unix_now() - 1500;
  });
  int sets = macsim::desk().title_sets;
  // play_sound borrows APP: a chime requested while the tick still held it would stop the program.
  ASSERT_EQ(macsim::step_timers(), 1);
  EXPECT_EQ(chimes(1), std::vector<Sound>{Sound::focus_end});
  EXPECT_EQ(macsim::desk().title_sets, sets + 1);
  EXPECT_EQ(macsim::status_image(), "cup.and.saucer");
  EXPECT_EQ(macsim::status_title(), " 5:00");
  with_app([](App& app) {
    EXPECT_EQ(app.engine.phase, Phase::short_break);
    EXPECT_EQ(app.data.history.size(), 1u);
    ASSERT_TRUE(app.phase_ended_at.has_value());
    // Hold the text still: a paused break shows the same time on every tick.
    app.engine.run_state = TimerState{Run::paused, 0, 300};
    app.status_text = remaining_text(300);
  });
  EXPECT_TRUE(read_data_file().history.size() == 1);

  // Inside the 2.8 s after the phase change every tick refreshes; after it, an unchanged text does not.
  for (double ago : {0.5, 1.5, 2.7}) {
    with_app([&](App& app) { app.phase_ended_at = unix_now() - ago; });
    sets = macsim::desk().title_sets;
    macsim::step_timers();
    EXPECT_EQ(macsim::desk().title_sets, sets + 1) << ago;
  }
  with_app([](App& app) { app.phase_ended_at = unix_now() - 2.9; });
  sets = macsim::desk().title_sets;
  macsim::step_timers();
  EXPECT_EQ(macsim::desk().title_sets, sets);
  EXPECT_EQ(chimes().size(), 1u);
}

TEST_F(Tick, IdlenessFromTheDeskPausesARunningFocusInterval) {
  launch();
  with_app([](App& app) {
    app.engine.run_state = TimerState{Run::running, unix_now() + 1200, 0};
    app.engine.running_since = unix_now() - 300;
  });
  macsim::desk().idle_seconds = 40;
  testing::internal::CaptureStderr();
  macsim::step_timers();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: idle 40s, focus paused\n");
  EXPECT_EQ(macsim::status_image(), "pause.circle");
  EXPECT_EQ(macsim::status_title(), " 20:40");

  macsim::desk().idle_seconds = 0.2;
  testing::internal::CaptureStderr();
  macsim::step_timers();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvelara-kwint: input is back, focus resumed\n");
  EXPECT_EQ(macsim::status_image(), "timer");
}

TEST_F(Tick, NotesTheLocalDateOnlyWithAState) {
  // Without a state the tick does nothing at all, the day check included.
  on_tick();
  EXPECT_FALSE(LAST_DAY.borrow()->has_value());
  launch();
  *LAST_DAY.borrow_mut() = Date{std::chrono::year{2001}, std::chrono::January, std::chrono::day{1}};
  ASSERT_EQ(macsim::step_timers(), 1);
  EXPECT_EQ(*LAST_DAY.borrow(), local_from_unix_secs(unix_now()).date);
  EXPECT_FALSE(LAST_DAY.is_borrowed());
}

TEST(Probe, AnswersFromTheDesk) {
  macsim::reset_desk();
  macsim::Desk& desk = macsim::desk();
  MacProbe probe;
  desk.idle_seconds = 12.5;
  EXPECT_EQ(probe.seconds_since_input(), 12.5);
  EXPECT_EQ(probe.own_pid(), getpid());

  EXPECT_FALSE(probe.frontmost_app().has_value());
  desk.frontmost = macsim::RunningApp{4242, "Preview"};
  auto front = probe.frontmost_app();
  ASSERT_TRUE(front.has_value());
  EXPECT_EQ(front->pid, 4242);
  EXPECT_EQ(front->name, "Preview");
  desk.frontmost = macsim::RunningApp{7, std::nullopt};
  EXPECT_FALSE(probe.frontmost_app()->name.has_value());
  // Activated, the program itself is frontmost, until another program comes forward.
  objc::send(objc::send<id>(objc::cls("NSApplication"), "sharedApplication"), "activateIgnoringOtherApps:", BOOL(YES));
  EXPECT_EQ(probe.frontmost_app()->pid, probe.own_pid());
  macsim::another_program_comes_forward({4242, "Preview"});
  EXPECT_EQ(probe.frontmost_app()->pid, 4242);

  EXPECT_FALSE(probe.screen_capture_allowed());
  desk.screen_capture = true;
  EXPECT_TRUE(probe.screen_capture_allowed());
}

TEST(Probe, ReadsTheWindowListKeepingOnlyWellFormedFields) {
  macsim::reset_desk();
  macsim::Desk& desk = macsim::desk();
  MacProbe probe;
  desk.windows = std::vector<macsim::WindowEntry>{
      {4242, 0, "Report.pdf - Preview", false},
      {4242, 25, "Menu", false},
      {std::nullopt, 0, "No owner", false},
      {4242, 0, "7", true},  // a name that is a number, not a string
      {9, std::nullopt, std::nullopt, false},
  };
  auto list = probe.window_list();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].owner_pid, 4242);
  EXPECT_EQ(list[0].layer, 0);
  EXPECT_EQ(list[0].name, "Report.pdf - Preview");
  EXPECT_EQ(list[1].layer, 25);
  EXPECT_FALSE(list[2].owner_pid.has_value());
  EXPECT_FALSE(list[3].name.has_value());
  EXPECT_FALSE(list[4].layer.has_value());
  EXPECT_FALSE(list[4].name.has_value());

  desk.windows.reset();
  EXPECT_TRUE(probe.window_list().empty());
}

TEST(Probe, DictGetI64AcceptsNumbersOnly) {
  macsim::reset_desk();
  macsim::desk().windows = std::vector<macsim::WindowEntry>{{-5, 3000000000LL, "x", false}};
  objc::AutoreleasePool pool;
  objc::Owned list = objc::Owned::adopt(reinterpret_cast<id>(
      const_cast<void*>(static_cast<const void*>(CGWindowListCopyWindowInfo(17, kCGNullWindowID)))));
  id dict = objc::send<id>(list.get(), "objectAtIndex:", 0ul);
  EXPECT_EQ(dict_get_i64(dict, "kCGWindowOwnerPID"), -5);
  EXPECT_EQ(dict_get_i64(dict, "kCGWindowLayer"), 3000000000LL);
  EXPECT_FALSE(dict_get_i64(dict, "kCGWindowName").has_value());
  EXPECT_FALSE(dict_get_i64(dict, "kCGWindowAlpha").has_value());
}

TEST(SoundPlayer, PlaysWavDataAndKeepsEachSoundWhileItSounds) {
  macsim::reset_desk();
  NSSoundPlayer player;
  KeptSounds kept;
  auto wav = encode_wav(render_chime(chime_notes(Sound::focus_end)));
  play_wav(player, kept, wav, chime_volume);
  play_wav(player, kept, wav, chime_volume);
  EXPECT_EQ(kept.size(), 2u);
  auto played = macsim::sounds();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].volume, 0.7f);
  EXPECT_EQ(played[0].wav, wav);
  EXPECT_GT(played[0].seconds, 0.1);

  // Data the system cannot play is skipped; finished sounds are let go at the next request.
  macsim::finish_sounds();
  std::vector<std::uint8_t> junk{1, 2, 3, 4};
  play_wav(player, kept, junk, chime_volume);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(macsim::sounds().size(), 2u);
  play_wav(player, kept, wav, silent_clip_volume);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(macsim::sounds().back().volume, 0.0f);
  for (PlayedSound sound : kept) player.release(sound);
}

// The audio thread is never joined: it may still play while the main thread ends the process,
// as the menu's quit does, and that must end the process cleanly.
TEST(SoundPlayerDeathTest, PlayingWhileTheProcessExitsEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit meets the thread at a different point each time: try it several times.
  for (int run = 0; run < 10; ++run) {
    EXPECT_EXIT(
        {
          macsim::reset_desk();
          std::atomic<bool> playing{false};
          make_cocoa_multithreaded();
          std::thread([&playing] {
            NSSoundPlayer player;
            KeptSounds kept;
            const auto wav = encode_wav(silent_clip());
            for (;;) {
              play_wav(player, kept, wav, silent_clip_volume);
              playing = true;
            }
          }).detach();
          while (!playing) std::this_thread::yield();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace nk::test
