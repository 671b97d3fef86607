// For the syntax-only compile of the macOS code, which borrows the host's C library headers: both
// Apple targets are 64-bit, while the host's header decides by its own architecture's macro.
#pragma once

#ifndef NK_READING_HOST_HEADER
#error "glibc's internal headers are not macOS's: include the header a Mac has (tests/apple/host-headers)"
#endif

#define __WORDSIZE 64
#define __WORDSIZE_TIME64_COMPAT32 1
#define __SYSCALL_WORDSIZE 64
