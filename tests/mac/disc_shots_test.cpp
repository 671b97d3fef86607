// Pictures of the disc in its states, materials and on light and dark desktops, written to
// build/disc-shots/ for a person to look at. Each picture must also show the disc's own pixels.
#include <filesystem>

#include "disc.hpp"
#include "macsim/desk.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using DiscShots = Shell;

// One picture's setup: each field is written into the running app's state before that picture is
// drawn.
struct Shot {
  const char* file;
  Phase phase;
  Run run;
  // When running, the end time is now plus this share of the phase length; when paused, it is the
  // seconds left. If a phase were 1500 s, 0.4 gives an end 600 s from now, or 600 s left.
  double fraction_left;  // of the phase, running or paused
  bool auto_paused;
  std::size_t records_today;
  // A non-negative age sets phase_ended_at that many seconds in the past, so the "pulse" row draws
  // the disc 1.3 s after a change.
  double pulse_age;  // seconds since an automatic phase change; < 0 for none
  Kwint kwint;
};

TEST_F(DiscShots, WritesOnePicturePerStateMaterialAndDesktop) {
  // The three material rows share one state, so their pictures differ only in material;
  // "material-soft" repeats "running-focus-40" on purpose.
  const Shot shots[] = {
      {"idle-focus", Phase::focus, Run::idle, 1, false, 0, -1, Kwint::soft},
      {"running-focus-40", Phase::focus, Run::running, 0.4, false, 3, -1, Kwint::soft},
      {"user-paused", Phase::focus, Run::paused, 0.62, false, 2, -1, Kwint::soft},
      {"auto-paused", Phase::focus, Run::paused, 0.3, true, 2, -1, Kwint::soft},
      {"short-break", Phase::short_break, Run::running, 0.35, false, 4, -1, Kwint::soft},
      {"long-break", Phase::long_break, Run::running, 0.8, false, 4, -1, Kwint::soft},
      {"pulse", Phase::short_break, Run::running, 0.99, false, 5, 1.3, Kwint::soft},
      {"eleven-records", Phase::focus, Run::running, 0.7, false, 11, -1, Kwint::soft},
      {"material-clear", Phase::focus, Run::running, 0.4, false, 3, -1, Kwint::clear},
      {"material-soft", Phase::focus, Run::running, 0.4, false, 3, -1, Kwint::soft},
      {"material-frosted", Phase::focus, Run::running, 0.4, false, 3, -1, Kwint::frosted},
  };
  // The folder must exist before render_png writes into it.
  std::filesystem::create_directories(NK_DISC_SHOTS_DIR);
  launch();
  // The view is looked up once after launch and drawn again for every row.
  id view = macsim::find_view("NKDiscView");
  ASSERT_NE(view, nullptr);
  for (const Shot& s : shots) {
    double now = unix_now();
    // The state is set directly inside the app rather than reached through timer commands, so each
    // row is exact regardless of the clock.
    with_app([&](App& app) {
      app.data.settings.kwint = s.kwint;
      app.engine.phase = s.phase;
      app.auto_paused = s.auto_paused;
      double total = phase_secs(app.engine, s.phase);
      // An idle run keeps both numbers at 0; only running uses an end time and only paused a
      // remaining span.
      app.engine.run_state = TimerState{s.run, s.run == Run::running ? now + s.fraction_left * total : 0,
                                        s.run == Run::paused ? s.fraction_left * total : 0};
      app.phase_ended_at = s.pulse_age >= 0 ? std::optional<double>(now - s.pulse_age) : std::nullopt;
      // Clearing first makes the record count exactly records_today; every record carries today's
      // local date so all of them count as today's.
      app.data.history.clear();
      for (std::size_t i = 0; i < s.records_today; ++i)
        app.data.history.push_back(Record{date_of(local_date_time(now)), "09:00", "09:25", 25, {}, 0});
    });
    // The material is also chosen through its menu command, numbered from the enum's value, so the
    // menu path runs as well as the setting.
    run_menu_command(21000 + static_cast<long>(s.kwint));
    refresh_status_item();
    // A run-loop turn lets the refreshed status item redraw before the view is rendered.
    macsim::run_loop_turn();
    for (bool dark : {false, true}) {
      std::string path = std::string(NK_DISC_SHOTS_DIR) + "/" + s.file + (dark ? "-dark" : "-light") + ".png";
      ASSERT_TRUE(macsim::render_png(view, path, {dark, 2, 28})) << path;
      // A file of 1000 bytes or less is taken as a picture without the disc drawn.
      EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
    }
  }
}

}  // namespace
}  // namespace nk::test
