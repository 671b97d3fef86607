// A whole day played through the tick with a fake clock and platform, checked in the data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile.hpp"
#include "engine.hpp"
#include "tick.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using test::ymd;

class WholeDay : public ::testing::Test {
 protected:
  test::ZoneGuard zone{"Europe/Berlin"};
  test::ScratchFile file;
  test::FakeProbe probe;
  App app;
  double now = 0;
  std::vector<Sound> chimes;
  int date_changes = 0;

  void SetUp() override {
    test::forget_last_day();
    app.data_path = file.path();
    probe.front = FrontApp{100, "Editor"};
    probe.windows = {{100, 0, "notes.txt - Editor"}, {101, 0, "Inbox - Mail"}};
  }

  static double at(int h, int m, int s = 0, int day = 1) {
    return test::local_instant(2024, 5, day, h, m, s);
  }

  // Ticks every half second from now up to (not including) `until`; the user works or is away.
  void run_until(double until, bool working) {
    for (; now < until; now += 0.5) {
      probe.now = now;
      if (working) probe.last_input = now;
      const TickEffects e = tick(app, test::clocks_at(now), probe);
      if (e.chime != Sound::none) chimes.push_back(e.chime);
      if (e.date_changed) ++date_changes;
    }
    now = until;
    probe.now = now;
  }
};

TEST_F(WholeDay, FocusPauseResumeBreakSkipAndMidnight) {
  ::testing::internal::CaptureStderr();
  now = at(8, 59, 59);
  run_until(at(9, 0), true);
  EXPECT_EQ(toggle_timer(app, test::clocks_at(now)), Sound::start);  // focus until 09:25
  run_until(at(9, 10) + 0.5, true);
  run_until(at(9, 20), false);  // paused at 09:10:40 with 15:00 left
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::paused, 0, 900}));
  run_until(at(9, 50), true);  // resumed 09:20, focus ends 09:35, break ends 09:40
  EXPECT_EQ(toggle_timer(app, test::clocks_at(now)), Sound::pause);
  run_until(at(10, 0), true);  // the user's pause is not resumed by input
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::paused, 0, 900}));
  EXPECT_EQ(toggle_timer(app, test::clocks_at(now)), Sound::start);
  run_until(at(10, 17), true);  // focus ends 10:15
  EXPECT_TRUE(skip_break(app, test::clocks_at(now)));
  run_until(at(10, 30) + 0.5, true);
  run_until(at(11, 0), false);  // paused at 10:30:40 with 12:00 left
  now = at(23, 59);             // the machine slept
  run_until(at(0, 0, 30, 2), false);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(err,
            "nuvelara-kwint: idle 40s, focus paused\n"
            "nuvelara-kwint: input is back, focus resumed\n"
            "nuvelara-kwint: idle 40s, focus paused\n"
            "nuvelara-kwint: idle pause outlived the day, timer starts over\n");
  EXPECT_EQ(chimes, (std::vector<Sound>{Sound::focus_end, Sound::break_end, Sound::focus_end}));
  EXPECT_EQ(date_changes, 1);

  const Date d = ymd(2024, 5, 1);
  const Data saved = load_data(file.path());
  // Samples once a second while focus runs: 09:00:01-09:10:01, 09:20:01-09:35:00,
  // 09:40:01.5-09:49:59.5, 10:00:01-10:15:00 and 10:17:01-10:30:01; the samples held while the
  // user was away before each automatic pause are dropped.
  EXPECT_EQ(saved.history,
            (std::vector<Record>{{d, "09:00", "09:35", 25, {{"Editor", 1501}}, 600},
                                 {d, "09:40", "10:15", 25, {{"Editor", 1499}}, 0}}));
  EXPECT_EQ(saved.usage, (std::vector<Usage>{{d, "Editor", "notes.txt", 3781}}));
  EXPECT_EQ(saved.spans, (std::vector<Span>{
                             {d, SpanKind::focus, 32400, 33000},  // 09:00-09:10, last input
                             {d, SpanKind::idle, 33000, 33600},   // away until 09:20
                             {d, SpanKind::focus, 33600, 34500},  // until the end at 09:35
                             {d, SpanKind::brk, 34500, 34800},
                             {d, SpanKind::focus, 34800, 35400},  // until the user's pause
                             {d, SpanKind::focus, 36000, 36900},  // 10:00-10:15
                             {d, SpanKind::brk, 36900, 37020},    // skipped at 10:17
                             {d, SpanKind::focus, 37020, 37800},  // last input 10:30
                             {d, SpanKind::idle, 37800, 39599},   // last confirmed before sleep
                             {d, SpanKind::idle, 86340, 86399},   // from waking to the reset
                         }));
  ASSERT_TRUE(saved.timer);
  EXPECT_EQ(saved.timer->date, ymd(2024, 5, 2));
  EXPECT_EQ(saved.timer->state, (Saved{Phase::focus, Run::idle, 1500, 0}));
  EXPECT_FALSE(saved.timer->auto_paused);
  EXPECT_FALSE(saved.timer->focus_started);
  EXPECT_TRUE(saved.timer->session_apps.empty());
  EXPECT_EQ(saved.timer->session_idle_secs, 0);
}

}  // namespace
}  // namespace nk
