/* Preloaded into the real program by the clock stories, ahead of faketime: the wall clock cannot
   be read while a file exists at the path NK_WALL_CLOCK_FAILS_WHILE names. Every other clock, and
   the wall clock otherwise, reads as the next definition (faketime's) gives it. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT */
#endif

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

int clock_gettime(clockid_t clock, struct timespec* ts) {
  static clock_gettime_fn next_cache;
  clock_gettime_fn next = __atomic_load_n(&next_cache, __ATOMIC_ACQUIRE);
  if (!next) {
    next = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
    if (!next) {
      fputs("nuvelara-kwint: wall clock seam: no clock_gettime after it\n", stderr);
      abort();
    }
    __atomic_store_n(&next_cache, next, __ATOMIC_RELEASE);
  }
  if (clock == CLOCK_REALTIME) {
    const char* flag = getenv("NK_WALL_CLOCK_FAILS_WHILE");
    if (flag && access(flag, F_OK) == 0) {
      errno = EINVAL;
      return -1;
    }
  }
  return next(clock, ts);
}
