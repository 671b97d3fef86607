// Stand-in for the syntax-only compile of the macOS code: the host's stdio.h (without the GNU
// extensions, so no renameat2 or RENAME_NOREPLACE) plus macOS's rename with flags, which Darwin
// shows unless the code asks for strict POSIX (see tests/apple/host-libc/features.h), and with
// sprintf and vsprintf deprecated, as the macOS 13 SDK declares them (errors with -Werror).
#pragma once

#include_next <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
int sprintf(char* __restrict out, const char* __restrict format, ...) __THROWNL
    __attribute__((deprecated("deprecated in the macOS 13 SDK: use snprintf")));
int vsprintf(char* __restrict out, const char* __restrict format, __gnuc_va_list args) __THROWNL
    __attribute__((deprecated("deprecated in the macOS 13 SDK: use vsnprintf")));
#ifdef __cplusplus
}
#endif

#if NK_DARWIN_EXTENSIONS
// Flags of renamex_np and renameatx_np: swap the two names; fail with EEXIST if the new one exists.
#define RENAME_SWAP 0x00000002
#define RENAME_EXCL 0x00000004

#ifdef __cplusplus
extern "C" {
#endif
int renamex_np(const char* from, const char* to, unsigned int flags);
int renameatx_np(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags);
#ifdef __cplusplus
}
#endif
#endif
