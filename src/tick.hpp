// The tick: one step of the timer, run every 0.1 s on the main thread.
#pragma once

#include <optional>

#include "cell.hpp"
#include "data.hpp"
#include "engine.hpp"
#include "probe.hpp"
#include "sound_kind.hpp"

namespace nk {

// The local date that the last tick saw; none at launch. The statistics window also sets it.
inline MainCell<std::optional<Date>> LAST_DAY{"LAST_DAY"};

// What the shell does after giving APP back, in this order: request the chime (unless none),
// refresh the status item and the disc, push a new report into the statistics page.
struct TickEffects {
  Sound chime = Sound::none;
  bool refresh_status = false;
  bool date_changed = false;
};

// One tick over the application state with the clocks as read now (the instant they follow to is
// the tick's `now`). Takes LAST_DAY for a moment at the end to note the local date of that instant
// (not while the wall clock was never read); the caller holds APP and gives it back before acting
// on the result.
TickEffects tick(App& app, ClockReading clock, Probe& probe);

// The same without the day check: the shell notes the date itself (followed_date) once the chime
// and the refresh are done, after giving APP back; `date_changed` stays false.
TickEffects tick_state(App& app, ClockReading clock, Probe& probe);

// Stores the local date in LAST_DAY; true when a different date was stored before.
bool note_local_date(Date today);

}  // namespace nk
