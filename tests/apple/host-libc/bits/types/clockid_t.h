/* The host's bits/types/clockid_t.h (GNU C Library), adapted for the syntax-only compile of the
   macOS code: on Darwin clockid_t is an enumeration of its clocks, with these values, so a plain
   int is not a clock id there.  The CLOCK_ macros are in bits/time.h, as <time.h> gives them.  */
#ifndef __clockid_t_defined
#define __clockid_t_defined 1

#include <glibc-2.36.h>

typedef enum
{
  CLOCK_REALTIME = 0,
  CLOCK_MONOTONIC_RAW = 4,
  CLOCK_MONOTONIC_RAW_APPROX = 5,
  CLOCK_MONOTONIC = 6,
  CLOCK_UPTIME_RAW = 8,
  CLOCK_UPTIME_RAW_APPROX = 9,
  CLOCK_PROCESS_CPUTIME_ID = 12,
  CLOCK_THREAD_CPUTIME_ID = 16
} clockid_t;

#endif
