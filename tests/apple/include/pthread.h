// Stand-in for the syntax-only compile of the macOS code: the host's pthread.h (without the GNU
// extensions) plus the non-portable calls macOS adds or declares its own way.
#pragma once

#include_next <pthread.h>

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
