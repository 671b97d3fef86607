// The two clock readings the shell hands to the core: the wall clock and the steady clock, read
// together.
#pragma once

#include "clock.hpp"
#include "system.hpp"

namespace nk {

inline ClockReading read_clocks() { return ClockReading{unix_now(), steady_secs()}; }

}  // namespace nk
