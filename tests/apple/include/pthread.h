// Stand-in for the syntax-only compile of the macOS code: the host's pthread.h (without the GNU
// extensions) plus the non-portable calls macOS adds or declares its own way, and without the
// POSIX calls macOS lacks: a mutex lock with a deadline, and a clock for condition variables (their
// timed waits take a real-time deadline).
#pragma once

#define pthread_mutex_timedlock nk_linux_only_pthread_mutex_timedlock
#define pthread_condattr_setclock nk_linux_only_pthread_condattr_setclock
#define pthread_condattr_getclock nk_linux_only_pthread_condattr_getclock
#include_next <pthread.h>
#undef pthread_mutex_timedlock
#undef pthread_condattr_setclock
#undef pthread_condattr_getclock

#ifdef __cplusplus
extern "C" {
#endif
// 1 on the main thread.
int pthread_main_np(void);
// Names the calling thread only; there is no form that takes a thread.
int pthread_setname_np(const char* name);
#ifdef __cplusplus
}
#endif
