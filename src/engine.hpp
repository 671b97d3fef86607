// The live application state, the timer engine and the operations the user drives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cell.hpp"
#include "clock.hpp"
#include "data.hpp"
#include "data_lock.hpp"
#include "data_version.hpp"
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
  // The local date of the automatic pause's last input: a pause that lasts past that date's end
  // starts the timer over (see auto_pause_day_end).
  std::optional<Date> auto_pause_date;
  // How far changes of the wall clock moved the held instants since the pause began: the date's
  // end moves with them.
  double auto_pause_moved = 0;
  std::vector<Usage> pending_samples;
  double last_sample_at = 0;
  double last_save_at = 0;
  OpenSpan open_span;
  bool demo = false;
  // The readings the held instants were last brought in line with (see follow_clock); none
  // before the first.
  std::optional<ClockReading> clock_seen;
  // The `now` of the last follow_clock. The views and the day check show the state as of it: a
  // fresh reading of the wall clock may hold a change the held instants have not followed yet.
  double followed_now = 0;
  // Set from start-up until the wall clock is first read: no date is known meanwhile, so the timer
  // and its bookkeeping wait, saves leave the saved timer as it was, and the first reading of the
  // wall clock restores it (see follow_clock).
  bool wall_clock_unread = false;
  // Why saves must leave the file at data_path alone this run (LoadedData::keep_file).
  std::optional<std::string> keep_data_file;
  // The data file's lock, checked before each save; taken by another copy, this one saves nothing.
  DataLock data_lock;
  // The data file as this copy last read or wrote it; none until start-up has read it: nothing
  // compared.
  std::optional<DataVersion> data_seen;
  // Another program changed the data file since: this copy saves nothing more.
  bool data_changed = false;
};

// The application state; absent until start-up installs it.
inline MainCell<std::optional<App>> APP{"APP"};

double phase_secs(const Engine& engine, Phase phase);
// Running: the time to its end, never below 0; paused: what it had left; idle: the phase's length.
double remaining_secs(const Engine& engine, double now);
std::string remaining_text(double secs);

// Notes a reading of both clocks and returns its wall-clock instant, the `now` of the operation.
// When the wall clock moved by another amount than the steady clock since the readings last
// followed, the difference is a change of the wall clock (set back or forward), and every instant
// the state holds moves by it, so the timer, the idle rules and the bookkeeping go on as if the
// clock had not been touched. Sleep moves both clocks alike and is time that passed. Dates of
// closed records and spans never move. A reading whose steady clock is missing (not finite) or runs
// backwards measures nothing: its wall clock is taken as it is; one that runs backwards becomes
// the new baseline, a missing one never does, so the next good reading still shows a change made
// meanwhile. A wall clock that could not be read (not finite) reads as the baseline carried on by
// the steady clock; without a baseline, or with a steady reading that measures nothing, as the
// instant followed last. Every operation that takes
// a ClockReading calls it first, and hands the instant it returns down. The first reading of the
// wall clock after a start-up that could not read it restores the saved timer as of that instant.
double follow_clock(App& app, ClockReading clock);

// The local date of the instant followed last; none while the wall clock was never read.
std::optional<Date> followed_date(const App& app);

// Where the automatic pause's date ends, in the zone now in force, moved by the clock changes
// since the pause began; none without a pause date.
std::optional<double> auto_pause_day_end(const App& app);

// The focus interval's application totals and idle seconds start afresh.
void clear_session(App& app);

// Each operation does nothing while the wall clock was never read (wall_clock_unread).
// Starts, pauses or resumes, then saves. Returns the chime for the new state (none when nothing
// changed).
Sound toggle_timer(App& app, ClockReading clock);
// Back to an idle focus phase, then saves. The streak stays.
void reset_timer(App& app, ClockReading clock);
// Ends a break at once and starts a focus interval; false (and nothing changes) in focus.
bool skip_break(App& app, ClockReading clock);

// The state start-up installs, with the clocks it read noted (follow_clock): the saved timer is
// restored as of the instant they give, or at the first reading of the wall clock when it could
// not be read.
App build_app_state(Data data, std::string data_path, bool demo, ClockReading clock);

// The same operations on the state in APP (nothing without one), with the clocks the shell read.
Sound toggle_timer(ClockReading clock);
void reset_timer(ClockReading clock);
bool skip_break(ClockReading clock);

}  // namespace nk
