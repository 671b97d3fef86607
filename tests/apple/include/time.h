// Stand-in for the syntax-only compile of the macOS code: the host's time.h without what macOS
// lacks: clock_nanosleep and the POSIX timers (timer_create).
#pragma once

#define clock_nanosleep nk_linux_only_clock_nanosleep
#define timer_create nk_linux_only_timer_create
#include_next <time.h>
#undef clock_nanosleep
#undef timer_create
