/* The host's bits/time.h (GNU C Library), adapted for the syntax-only compile of the macOS code:
   <time.h> names Darwin's clocks (the enumerators of clockid_t, in bits/types/clockid_t.h) and
   none of Linux's own, so CLOCK_BOOTTIME and the coarse and alarm clocks fail here as on a Mac.
   CLOCK_MONOTONIC on macOS keeps counting while the machine sleeps; CLOCK_UPTIME_RAW stops.

   Copyright (C) 1991-2022 Free Software Foundation, Inc.
   This file is part of the GNU C Library.

   The GNU C Library is free software; you can redistribute it and/or
   modify it under the terms of the GNU Lesser General Public
   License as published by the Free Software Foundation; either
   version 2.1 of the License, or (at your option) any later version.

   The GNU C Library is distributed in the hope that it will be useful,
   but WITHOUT ANY WARRANTY; without even the implied warranty of
   MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
   Lesser General Public License for more details.

   You should have received a copy of the GNU Lesser General Public
   License along with the GNU C Library; if not, see
   <https://www.gnu.org/licenses/>.  */

#ifndef _BITS_TIME_H
#define _BITS_TIME_H	1

#include <bits/types.h>
#include <glibc-2.36.h>

#define CLOCKS_PER_SEC  ((__clock_t) 1000000)

#ifdef __USE_POSIX199309
# define CLOCK_REALTIME			CLOCK_REALTIME
# define CLOCK_MONOTONIC		CLOCK_MONOTONIC
# define CLOCK_MONOTONIC_RAW		CLOCK_MONOTONIC_RAW
# define CLOCK_MONOTONIC_RAW_APPROX	CLOCK_MONOTONIC_RAW_APPROX
# define CLOCK_UPTIME_RAW		CLOCK_UPTIME_RAW
# define CLOCK_UPTIME_RAW_APPROX	CLOCK_UPTIME_RAW_APPROX
# define CLOCK_PROCESS_CPUTIME_ID	CLOCK_PROCESS_CPUTIME_ID
# define CLOCK_THREAD_CPUTIME_ID	CLOCK_THREAD_CPUTIME_ID
#endif

#endif	/* bits/time.h */
