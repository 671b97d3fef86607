#include "tick.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "clock.hpp"
#include "datafile.hpp"
#include "messages.hpp"
#include "stats.hpp"

namespace nk {

namespace {

constexpr double kResumeIdleSecs = 1;
constexpr double kNoActivityIdleSecs = 120;
constexpr double kHoldIdleSecs = 2;
constexpr double kSampleMinGapSecs = 1;
constexpr double kSampleMaxGapSecs = 5;
constexpr double kPeriodicSaveSecs = 60;
constexpr double kSpanGapSecs = 5;
constexpr double kCheckpointSecs = 60;
// The disc pulses for 2.6 s; the status item keeps refreshing a little longer.
constexpr double kRefreshWindowSecs = 2.6 + 0.2;

constexpr const char* kNoActivity = "Нет активности";
constexpr const char* kUnknownApp = "?";
constexpr const char* kOwnName = "Nuvelara Kwint";

bool is_running(const Engine& e) { return e.run_state.run == Run::running; }
bool is_paused(const Engine& e) { return e.run_state.run == Run::paused; }

// The pause has lasted past `day_end`, the end of its local date: start over from an idle focus
// phase.
void reset_outlived_pause(App& app, double day_end, double now) {
  say("idle pause outlived the day, timer starts over");
  // The pause's span is recorded up to the end of that day at most.
  close_open_span(app, day_end, now);
  Engine& e = app.engine;
  e.phase = Phase::focus;
  e.run_state = TimerState{};
  e.streak = 0;
  app.auto_paused = false;
  app.auto_pause_date.reset();
  app.auto_pause_moved = 0;
  app.focus_started.reset();
  clear_session(app);
  app.pending_samples.clear();
}

void resume_after_input(App& app, double now) {
  say("input is back, focus resumed");
  Engine& e = app.engine;
  e.running_since = now;
  e.run_state = TimerState{Run::running, now + e.run_state.remaining, 0};
  app.auto_paused = false;
}

// The open span becomes idle from the last input on; what came before keeps its kind.
void switch_span_to_idle(App& app, double t0, double now) {
  OpenSpan& span = app.open_span;
  if (!span.kind) {
    span.kind = SpanKind::idle;
    span.start = std::max(t0, span.last_seen);
    return;
  }
  const SpanKind old_kind = *span.kind;
  const double old_start = span.start;
  const double cut = std::clamp(t0, old_start, std::max(span.last_seen, old_start));
  span.kind = SpanKind::idle;
  span.start = cut;
  record_span(app, old_kind, old_start, cut, now);
}

void pause_for_idleness(App& app, double now, double idle) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.0f", idle);
  say(std::string("idle ") + seconds + "s, focus paused");
  Engine& e = app.engine;
  const double t0 = now - idle;
  // Give back the time without input, but never time from before the last start or resume.
  const double remaining = std::clamp(e.run_state.end - std::max(t0, e.running_since), 0.0,
                                      phase_secs(e, e.phase));
  e.run_state = TimerState{Run::paused, 0, remaining};
  app.auto_paused = true;
  app.auto_pause_date = local_from_unix_secs(t0).date;
  app.auto_pause_moved = 0;
  // That stretch shows as idle time instead.
  app.pending_samples.clear();
  switch_span_to_idle(app, t0, now);
}

// True when an idle event happened.
bool handle_idleness(App& app, double now, double idle) {
  const Engine& e = app.engine;
  if (is_paused(e) && app.auto_paused) {
    // Past the pause's date in the zone now in force (a change of zone moves its end with it, clock
    // changes are taken out): one look at the local date a tick, the day's end found only then.
    if (app.auto_pause_date && local_from_unix_secs(now - app.auto_pause_moved).date > *app.auto_pause_date) {
      reset_outlived_pause(app, *auto_pause_day_end(app), now);
      return true;
    }
  }
  const std::uint32_t limit = app.data.settings.idle_pause_secs;
  if (limit == 0 || e.phase != Phase::focus || e.run_state.run == Run::idle) return false;
  if (is_paused(e) && app.auto_paused && idle < kResumeIdleSecs) {
    resume_after_input(app, now);
    return true;
  }
  if (is_running(e) && idle >= static_cast<double>(limit)) {
    pause_for_idleness(app, now, idle);
    return true;
  }
  return false;
}

void take_sample(App& app, double now, double gap, Probe& probe) {
  const double idle = probe.seconds_since_input();
  std::string name{kUnknownApp};
  std::string title;
  if (idle > kNoActivityIdleSecs) {
    name = kNoActivity;
  } else if (const auto front = probe.frontmost_app()) {
    if (front->pid == probe.own_pid()) {
      name = kOwnName;
    } else {
      if (front->name) name = *front->name;
      title = clean_window_title(name, window_title_for_pid(probe.window_list(), front->pid));
    }
  }
  const Date date = local_from_unix_secs(now).date;
  if (idle >= kHoldIdleSecs && app.data.settings.idle_pause_secs != 0) {
    app.pending_samples.push_back(Usage{date, std::move(name), std::move(title), gap});
    return;
  }
  drain_pending_samples(app);
  add_usage(app.data.usage, date, name, title, gap);
  add_app_time(app.session_apps, name, gap);
}

void sample_usage(App& app, double now, Probe& probe) {
  const Engine& e = app.engine;
  if (e.phase != Phase::focus || !is_running(e)) {
    app.last_sample_at = 0;
    if (!app.pending_samples.empty()) drain_pending_samples(app);
    return;
  }
  if (app.last_sample_at == 0) {
    app.last_sample_at = now;
    return;
  }
  const double gap = now - app.last_sample_at;
  if (gap > kSampleMaxGapSecs) {
    // The machine slept or the main thread stalled: the gap is not counted.
    app.last_sample_at = now;
    return;
  }
  if (gap < kSampleMinGapSecs) return;
  app.last_sample_at = now;
  take_sample(app, now, gap, probe);
  if (now - app.last_save_at > kPeriodicSaveSecs) {
    app.last_save_at = now;
    save_state(app, now);
  }
}

// Ends a running phase whose end has passed and starts the next at once; the phase that ended.
std::optional<Phase> end_phase_if_due(Engine& e, double now) {
  if (!is_running(e) || e.run_state.end > now) return std::nullopt;
  const Phase ended = e.phase;
  Phase next = Phase::focus;
  if (ended == Phase::focus) {
    e.streak += 1;
    next = e.streak % std::max<std::uint32_t>(e.durations.long_every, 1) == 0 ? Phase::long_break
                                                                              : Phase::short_break;
  }
  e.phase = next;
  e.run_state = TimerState{Run::running, now + phase_secs(e, next), 0};
  e.running_since = now;
  return ended;
}

std::optional<SpanKind> wanted_span_kind(const App& app) {
  const Engine& e = app.engine;
  if (is_running(e)) return e.phase == Phase::focus ? SpanKind::focus : SpanKind::brk;
  if (is_paused(e) && e.phase == Phase::focus && app.auto_paused) return SpanKind::idle;
  return std::nullopt;
}

void restart_span(OpenSpan& span, std::optional<SpanKind> kind, double now) {
  span.kind = kind;
  span.start = kind ? now : 0;
  span.last_seen = now;
}

void keep_span(App& app, double now) {
  const std::optional<SpanKind> wanted = wanted_span_kind(app);
  OpenSpan& span = app.open_span;
  if (!span.kind) {
    restart_span(span, wanted, now);
  } else if (now - span.last_seen > kSpanGapSecs) {
    // Nothing confirmed the span for a while: it ended at its last confirmation.
    const OpenSpan old = span;
    restart_span(span, wanted, now);
    record_span(app, *old.kind, old.start, old.last_seen, now);
  } else if (span.kind != wanted) {
    const OpenSpan old = span;
    restart_span(span, wanted, now);
    record_span(app, *old.kind, old.start, now, now);
  } else {
    span.last_seen = now;
  }
  if (span.kind && now - span.start >= kCheckpointSecs) {
    record_span(app, *span.kind, span.start, now, now);
    span.start = now;
  }
}

void finish_phase(App& app, Phase ended, double now) {
  app.auto_paused = false;
  const DateTime local_now = local_date_time(now);
  if (ended == Phase::focus) {
    drain_pending_samples(app);
    app.data.history.push_back(history_record(app, local_now));
    app.focus_started.reset();
  } else {
    app.focus_started = local_now;
  }
  clear_session(app);
  save_state(app, now);
  app.phase_ended_at = now;
}

}  // namespace

bool note_local_date(Date today) {
  auto last = LAST_DAY.borrow_mut();
  const std::optional<Date> before = std::exchange(*last, today);
  return before && *before != today;
}

TickEffects tick(App& app, ClockReading clock, Probe& probe) {
  TickEffects effects = tick_state(app, clock, probe);
  if (const std::optional<Date> today = followed_date(app)) effects.date_changed = note_local_date(*today);
  return effects;
}

TickEffects tick_state(App& app, ClockReading clock, Probe& probe) {
  TickEffects effects;
  const double now = follow_clock(app, clock);
  // Before the wall clock is first read `now` stands still: the steady clock tells the seconds
  // between watches.
  watch_data_lock(app, app.wall_clock_unread ? clock.steady : now);
  // Without a date the timer waits: nothing to count, and nothing that could be recorded.
  if (app.wall_clock_unread) return effects;
  const double idle = probe.seconds_since_input();

  const bool idle_event = handle_idleness(app, now, idle);
  if (idle_event) save_state(app, now);

  sample_usage(app, now, probe);

  const std::optional<Phase> ended = end_phase_if_due(app.engine, now);
  keep_span(app, now);
  if (ended) finish_phase(app, *ended, now);

  bool in_window = false;
  if (app.phase_ended_at && now - *app.phase_ended_at < kRefreshWindowSecs) {
    in_window = true;
  } else {
    app.phase_ended_at.reset();
  }
  std::string text = remaining_text(remaining_secs(app.engine, now));
  const bool text_changed = text != app.status_text;
  if (text_changed) app.status_text = std::move(text);
  effects.refresh_status = text_changed || ended || idle_event || in_window;
  if (ended) effects.chime = *ended == Phase::focus ? Sound::focus_end : Sound::break_end;
  return effects;
}

}  // namespace nk
