// The activity the program holds while the timer counts, so that App Nap does not stretch the tick.
#pragma once

#include "cell.hpp"
#include "objc.hpp"

namespace nk {

// The held activity's token; empty while none is held.
inline MainCell<objc::Owned> TIMER_ACTIVITY{"TIMER_ACTIVITY"};

// Begins or ends the activity so that it is held exactly while the timer runs or an automatic pause
// waits for input; idle, or paused by the user, the program may nap.
void follow_timer_activity();

}  // namespace nk
