// Stand-in for the syntax-only compile of the macOS code: the host's unistd.h, without fdatasync,
// which macOS does not declare (fsync or fcntl's F_FULLFSYNC there), and with the calls the macOS
// SDK marks deprecated declared so, which -Werror makes errors there.
#pragma once

#define fdatasync nk_linux_only_fdatasync
#include_next <unistd.h>
#undef fdatasync

#ifdef __cplusplus
extern "C" {
#endif
long syscall(long number, ...) __THROW
    __attribute__((deprecated("deprecated on macOS since 10.12: call the system's library function")));
int daemon(int nochdir, int noclose) __THROW
    __attribute__((deprecated("deprecated on macOS since 10.5: let launchd start the program, or use posix_spawn")));
#ifdef __cplusplus
}
#endif
