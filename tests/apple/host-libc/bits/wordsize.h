// For the syntax-only compile of the macOS code, which borrows the host's C library headers: both
// Apple targets are 64-bit, while the host's header decides by its own architecture's macro.
#pragma once

#define __WORDSIZE 64
#define __WORDSIZE_TIME64_COMPAT32 1
#define __SYSCALL_WORDSIZE 64
