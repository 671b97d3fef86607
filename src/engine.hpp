// The live application state, the timer engine and the operations the user drives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cell.hpp"
#include "clock.hpp"
#include "data.hpp"
#include "data_lock.hpp"
#include "sound_kind.hpp"

namespace nk {

// Idle; running until `end`; or paused with `remaining` seconds left.
struct TimerState {
  Run run = Run::idle;
  double end = 0;        // while running
  double remaining = 0;  // while paused
  bool operator==(const TimerState&) const = default;
};

struct Engine {
  TimerState run_state;
  Durations durations;
  double secs_per_minute = 60;
  double running_since = 0;
  std::uint32_t streak = 0;
  Phase phase = Phase::focus;
};

// The activity span being recorded; no kind when none is open.
struct OpenSpan {
  std::optional<SpanKind> kind;
  double start = 0;
  double last_seen = 0;
};

struct App {
  Data data;
  std::string data_path;
  Engine engine;
  std::optional<double> phase_ended_at;
  std::string status_text;
  std::optional<DateTime> focus_started;
  std::vector<AppTime> session_apps;
  double session_idle_secs = 0;
  bool auto_paused = false;
  std::optional<Date> auto_pause_date;
  std::vector<Usage> pending_samples;
  double last_sample_at = 0;
  double last_save_at = 0;
  OpenSpan open_span;
  bool demo = false;
  // The latest wall-clock reading the state has followed (see follow_clock); 0 before the first.
  double clock_seen_at = 0;
  // Why saves must leave the file at data_path alone this run (LoadedData::keep_file).
  std::optional<std::string> keep_data_file;
  // The data file's lock, checked before each save; taken by another copy, this one saves nothing.
  DataLock data_lock;
};

// The application state; absent until start-up installs it.
inline MainCell<std::optional<App>> APP{"APP"};

double phase_secs(const Engine& engine, Phase phase);
// Never more than the phase's length (running: than the run was given when it started), whatever
// the clock did.
double remaining_secs(const Engine& engine, double now);
std::string remaining_text(double secs);

// Notes a wall-clock reading. When it is earlier than the latest one by more than the clock's usual
// small corrections (the clock was set back), every instant the state holds moves back by as much,
// so the timer, the idle rules and the bookkeeping go on as if no time passed during the jump. A
// clock set forward is taken as it is: that is how sleep looks. Every operation taking `now` calls
// it first.
void follow_clock(App& app, double now);

// A running phase never ends later than the run was given from now: a clock that reads earlier
// than the run's start moves both back.
void cap_running_end(Engine& engine, double now);

// The focus interval's application totals and idle seconds start afresh.
void clear_session(App& app);

// Starts, pauses or resumes, then saves. Returns the chime for the new state.
Sound toggle_timer(App& app, double now, const DateTime& local_now);
// Back to an idle focus phase, then saves. The streak stays.
void reset_timer(App& app, double now);
// Ends a break at once and starts a focus interval; false (and nothing changes) in focus.
bool skip_break(App& app, double now, const DateTime& local_now);

App build_app_state(Data data, std::string data_path, bool demo, double now);

// The same operations on the state in APP, reading the clock.
Sound toggle_timer();
void reset_timer();
bool skip_break();

}  // namespace nk
