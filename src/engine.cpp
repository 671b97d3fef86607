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
    case Run::running: return std::max(engine.run_state.end - now, 0.0);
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

// Smaller differences between the two clocks wait and add up until they reach this. They come from
// reading the clocks one after the other (the thread may be held up in between) and from rounding;
// moving every instant by them on every tick would only add rounding of its own. Half a tick is far
// below the whole seconds the timer shows.
constexpr double kClockChangeSecs = 0.05;

// 0 stands for "none" in these instants and stays so.
void move(double& instant, double by) {
  if (instant != 0) instant += by;
}

// Whole seconds and nanoseconds moved apart, so that a start far from the epoch keeps its fraction,
// with the offset of its new place. One moved outside the storable span stops at its nearer end,
// where its local date is one the data file holds in every zone.
DateTime moved_date_time(const DateTime& dt, double by) {
  const double whole = std::floor(by);
  std::int64_t nanos = dt.nanos + static_cast<std::int64_t>(std::round((by - whole) * 1e9));
  const double secs = static_cast<double>(dt.secs) + whole + static_cast<double>(nanos / 1'000'000'000);
  nanos %= 1'000'000'000;
  if (secs >= earliest_storable_instant() && secs <= latest_storable_instant()) {
    const auto s = static_cast<std::int64_t>(secs);
    return DateTime{s, static_cast<std::uint32_t>(nanos), local_offset_at(s)};
  }
  const auto s = static_cast<std::int64_t>(storable_instant(secs));
  return DateTime{s, 0, local_offset_at(s)};
}

void move_instants(App& app, double by) {
  Engine& e = app.engine;
  if (e.run_state.run == Run::running) e.run_state.end += by;
  move(e.running_since, by);
  if (app.phase_ended_at) *app.phase_ended_at += by;
  if (app.auto_pause_date) app.auto_pause_moved += by;
  if (app.focus_started) app.focus_started = moved_date_time(*app.focus_started, by);
  move(app.last_sample_at, by);
  move(app.last_save_at, by);
  move(app.open_span.start, by);
  move(app.open_span.last_seen, by);
}

// The instant `clock` stands for, once the held instants follow any change of the wall clock.
double follow(App& app, ClockReading clock) {
  const std::optional<ClockReading>& baseline = app.clock_seen;
  // A steady reading that is missing or runs backwards measures nothing.
  const bool steady_good = std::isfinite(clock.steady) && (!baseline || clock.steady >= baseline->steady);
  if (!std::isfinite(clock.wall)) {
    // Unread, the wall clock reads as the baseline carried on by the steady clock; without one, or
    // with a steady reading that measures nothing, time stands where it was last followed (the
    // baseline may be far older).
    if (!baseline || !steady_good) return app.followed_now;
    return baseline->wall + (clock.steady - baseline->steady);
  }
  // A missing steady reading leaves the baseline to the next good one.
  if (!std::isfinite(clock.steady)) return clock.wall;
  if (!baseline || !steady_good) {
    app.clock_seen = clock;
    return clock.wall;
  }
  const ClockReading seen = *app.clock_seen;
  const double change = (clock.wall - seen.wall) - (clock.steady - seen.steady);
  if (!std::isfinite(change)) {
    app.clock_seen = clock;
  } else if (std::abs(change) >= kClockChangeSecs) {
    // No instant can be moved farther than the years the file holds reach.
    move_instants(app, std::clamp(change, -2 * latest_storable_instant(), 2 * latest_storable_instant()));
    app.clock_seen = clock;
  }
  return clock.wall;
}

// The saved timer taken up as of `now`, when it was saved on now's local date.
void restore_saved_timer(App& app, double now) {
  if (app.demo || !app.data.timer || app.data.timer->date != local_from_unix_secs(now).date) return;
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
  // Restored on its own date only: the pause's date is the one it was saved on.
  if (app.auto_paused) app.auto_pause_date = snap.date;
  app.focus_started = snap.focus_started;
  // A focus start later than now (the clock went back since the save) would end its record before
  // it starts: the interval is taken as starting now.
  if (app.focus_started && instant_of(*app.focus_started) > now) app.focus_started = local_date_time(now);
  app.session_apps = snap.session_apps;
  app.session_idle_secs = std::isfinite(snap.session_idle_secs) ? snap.session_idle_secs : 0;
}

}  // namespace

double follow_clock(App& app, ClockReading clock) {
  app.followed_now = follow(app, clock);
  if (app.wall_clock_unread && std::isfinite(clock.wall)) {
    app.wall_clock_unread = false;
    restore_saved_timer(app, app.followed_now);
  }
  return app.followed_now;
}

std::optional<Date> followed_date(const App& app) {
  if (app.wall_clock_unread) return std::nullopt;
  return local_from_unix_secs(app.followed_now).date;
}

std::optional<double> auto_pause_day_end(const App& app) {
  if (!app.auto_pause_date) return std::nullopt;
  return local_date_end(*app.auto_pause_date) + app.auto_pause_moved;
}

void clear_session(App& app) {
  app.session_apps.clear();
  app.session_idle_secs = 0;
}

Sound toggle_timer(App& app, ClockReading clock) {
  const double now = follow_clock(app, clock);
  if (app.wall_clock_unread) return Sound::none;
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
    app.focus_started = local_date_time(now);
    clear_session(app);
  }
  save_state(app, now);
  return e.run_state.run == Run::running ? Sound::start : Sound::pause;
}

void reset_timer(App& app, ClockReading clock) {
  const double now = follow_clock(app, clock);
  if (app.wall_clock_unread) return;
  app.engine.phase = Phase::focus;
  app.engine.run_state = {};
  app.auto_paused = false;
  app.focus_started.reset();
  clear_session(app);
  save_state(app, now);
}

bool skip_break(App& app, ClockReading clock) {
  const double now = follow_clock(app, clock);
  Engine& e = app.engine;
  if (app.wall_clock_unread || e.phase == Phase::focus) return false;
  e.phase = Phase::focus;
  e.run_state = {Run::running, now + phase_secs(e, Phase::focus), 0};
  e.running_since = now;
  app.focus_started = local_date_time(now);
  clear_session(app);
  save_state(app, now);
  return true;
}

App build_app_state(Data data, std::string data_path, bool demo, ClockReading clock) {
  App app;
  app.engine.durations = data.settings.durations;
  app.engine.secs_per_minute = demo ? 1 : 60;
  app.demo = demo;
  app.data = std::move(data);
  app.data_path = std::move(data_path);
  // No date is known until the wall clock is read: with this reading, or a later one.
  app.wall_clock_unread = true;
  follow_clock(app, clock);
  return app;
}

Sound toggle_timer(ClockReading clock) {
  auto app = APP.borrow_mut();
  if (!*app) return Sound::none;
  return toggle_timer(**app, clock);
}

void reset_timer(ClockReading clock) {
  auto app = APP.borrow_mut();
  if (*app) reset_timer(**app, clock);
}

bool skip_break(ClockReading clock) {
  auto app = APP.borrow_mut();
  if (!*app) return false;
  return skip_break(**app, clock);
}

}  // namespace nk
