#include "engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "datafile.hpp"

namespace nk {

double phase_secs(const Engine& engine, Phase phase) {
  const Durations& d = engine.durations;
  const std::uint32_t minutes = phase == Phase::focus         ? d.focus_min
                                : phase == Phase::short_break ? d.short_break_min
                                                              : d.long_break_min;
  return std::max<double>(minutes, 1) * engine.secs_per_minute;
}

double remaining_secs(const Engine& engine, double now) {
  switch (engine.run_state.run) {
    case Run::running: {
      // Never more than the run was given when it started, whatever the clock did since; lowered
      // durations leave a running phase's end where it was.
      const double given = engine.run_state.end - engine.running_since;
      return std::max(std::min(engine.run_state.end - now, given), 0.0);
    }
    case Run::paused: return engine.run_state.remaining;
    case Run::idle: break;
  }
  return phase_secs(engine, engine.phase);
}

std::string remaining_text(double secs) {
  // NaN and negatives show as 0:00; the upper clamp only keeps the conversion defined.
  const double whole = std::ceil(std::clamp(std::isnan(secs) ? 0.0 : secs, 0.0, 1e15));
  const auto total = static_cast<long long>(whole);
  char buf[24];
  char* p = std::to_chars(buf, buf + sizeof buf - 3, total / 60).ptr;
  *p++ = ':';
  *p++ = static_cast<char>('0' + total % 60 / 10);
  *p++ = static_cast<char>('0' + total % 10);
  return std::string(buf, p);
}

namespace {

// Smaller backward steps are the clock's own corrections. A jump of one second still shows as more
// than this between two ticks a tenth of a second apart.
constexpr double kClockBackToleranceSecs = 0.5;

// 0 stands for "none" in these instants and stays so.
void move_back(double& instant, double by) {
  if (instant != 0) instant -= by;
}


void move_instants_back(App& app, double by, int days) {
  Engine& e = app.engine;
  if (e.run_state.run == Run::running) e.run_state.end -= by;
  move_back(e.running_since, by);
  if (app.phase_ended_at) *app.phase_ended_at -= by;
  if (const auto& started = app.focus_started) {
    // With the offset the local zone applies at its new place.
    app.focus_started = local_date_time(static_cast<double>(started->secs) + started->nanos * 1e-9 - by);
  }
  // The pause date keeps its distance in days from today, which is what the tick compares.
  if (app.auto_pause_date) app.auto_pause_date = add_days(*app.auto_pause_date, days);
  move_back(app.last_sample_at, by);
  move_back(app.last_save_at, by);
  move_back(app.open_span.start, by);
  move_back(app.open_span.last_seen, by);
}

}  // namespace

void follow_clock(App& app, double now) {
  const double seen = app.clock_seen_at;
  const double by = seen - now;
  if (seen != 0 && std::isfinite(by) && by > kClockBackToleranceSecs) {
    const int days = days_between(local_from_unix_secs(seen).date, local_from_unix_secs(now).date);
    move_instants_back(app, by, days);
    app.clock_seen_at = now;
    return;
  }
  app.clock_seen_at = std::max(seen, now);
}

void cap_running_end(Engine& engine, double now) {
  if (engine.run_state.run != Run::running || now >= engine.running_since) return;
  engine.run_state.end -= engine.running_since - now;
  engine.running_since = now;
}

void clear_session(App& app) {
  app.session_apps.clear();
  app.session_idle_secs = 0;
}

Sound toggle_timer(App& app, double now, const DateTime& local_now) {
  follow_clock(app, now);
  Engine& e = app.engine;
  app.auto_paused = false;
  const double left = remaining_secs(e, now);
  e.running_since = now;
  switch (e.run_state.run) {
    case Run::paused: e.run_state = {Run::running, now + left, 0}; break;
    case Run::running: e.run_state = {Run::paused, 0, left}; break;
    case Run::idle: e.run_state = {Run::running, now + phase_secs(e, e.phase), 0}; break;
  }
  if (e.phase == Phase::focus && !app.focus_started) {
    app.focus_started = local_now;
    clear_session(app);
  }
  save_state(app, now);
  return e.run_state.run == Run::running ? Sound::start : Sound::pause;
}

void reset_timer(App& app, double now) {
  follow_clock(app, now);
  app.engine.phase = Phase::focus;
  app.engine.run_state = {};
  app.auto_paused = false;
  app.focus_started.reset();
  clear_session(app);
  save_state(app, now);
}

bool skip_break(App& app, double now, const DateTime& local_now) {
  follow_clock(app, now);
  Engine& e = app.engine;
  if (e.phase == Phase::focus) return false;
  e.phase = Phase::focus;
  e.run_state = {Run::running, now + phase_secs(e, Phase::focus), 0};
  e.running_since = now;
  app.focus_started = local_now;
  clear_session(app);
  save_state(app, now);
  return true;
}

App build_app_state(Data data, std::string data_path, bool demo, double now) {
  App app;
  app.engine.durations = data.settings.durations;
  app.engine.secs_per_minute = demo ? 1 : 60;
  app.demo = demo;
  app.data = std::move(data);
  app.data_path = std::move(data_path);
  app.clock_seen_at = now;
  if (demo || !app.data.timer || app.data.timer->date != local_from_unix_secs(now).date) return app;

  const TimerSnapshot& snap = *app.data.timer;
  Engine& e = app.engine;
  e.phase = snap.state.phase;
  e.streak = snap.state.streak;
  const double len = phase_secs(e, e.phase);
  const double r = std::isfinite(snap.state.remaining) ? std::clamp(snap.state.remaining, 0.0, len) : len;
  switch (snap.state.run) {
    case Run::idle: e.run_state = {}; break;
    case Run::paused: e.run_state = {Run::paused, 0, r}; break;
    case Run::running: e.run_state = {Run::running, now + r, 0}; break;
  }
  e.running_since = now;
  app.auto_paused = snap.auto_paused && snap.state.run == Run::paused;
  if (app.auto_paused) app.auto_pause_date = snap.date;
  app.focus_started = snap.focus_started;
  app.session_apps = snap.session_apps;
  app.session_idle_secs = std::isfinite(snap.session_idle_secs) ? snap.session_idle_secs : 0;
  return app;
}

Sound toggle_timer() {
  auto app = APP.borrow_mut();
  if (!*app) return Sound::none;
  const double now = unix_now();
  return toggle_timer(**app, now, local_date_time(now));
}

void reset_timer() {
  auto app = APP.borrow_mut();
  if (*app) reset_timer(**app, unix_now());
}

bool skip_break() {
  auto app = APP.borrow_mut();
  if (!*app) return false;
  const double now = unix_now();
  return skip_break(**app, now, local_date_time(now));
}

}  // namespace nk
