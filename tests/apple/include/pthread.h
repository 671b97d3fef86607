// Stand-in for the syntax-only compile of the macOS code: the host's pthread.h plus the one
// non-portable call macOS adds.
#pragma once

#include_next <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif
// 1 on the main thread.
int pthread_main_np(void);
#ifdef __cplusplus
}
#endif
