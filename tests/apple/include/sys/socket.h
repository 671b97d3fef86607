// Stand-in for the syntax-only compile of the macOS code: the host's sys/socket.h (without the GNU
// extensions, so no accept4) and without the Linux flags Darwin lacks. The host declares each as an
// enumerator and a macro of the same name; renamed while its header is read, neither is left.
#pragma once

#define SOCK_CLOEXEC nk_linux_only_SOCK_CLOEXEC
#define SOCK_NONBLOCK nk_linux_only_SOCK_NONBLOCK
#define MSG_NOSIGNAL nk_linux_only_MSG_NOSIGNAL
#include_next <sys/socket.h>
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
