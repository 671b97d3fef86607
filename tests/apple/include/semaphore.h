// Stand-in for the syntax-only compile of the macOS code: the host's semaphore.h as macOS has it.
// macOS has no unnamed semaphores (sem_init fails with ENOSYS, and its SDK marks it deprecated)
// and no sem_timedwait.
#pragma once

#define sem_timedwait nk_linux_only_sem_timedwait
#include_next <semaphore.h>
#undef sem_timedwait

#ifdef __cplusplus
extern "C" {
#endif
int sem_init(sem_t* sem, int shared, unsigned int value) __THROWNL
    __attribute__((deprecated("deprecated on macOS, which has no unnamed semaphores: use sem_open")));
#ifdef __cplusplus
}
#endif
