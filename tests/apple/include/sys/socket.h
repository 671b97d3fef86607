// Stand-in for the syntax-only compile of the macOS code: the host's sys/socket.h (without the GNU
// extensions, so no accept4), without the Linux names Darwin lacks, and with Darwin's sendfile.
// The host declares each flag as an enumerator and a macro of the same name; renamed while its
// header is read, neither is left. SO_PEERCRED is Linux's (Darwin: LOCAL_PEERCRED, getpeereid).
#pragma once

#define SOCK_CLOEXEC nk_linux_only_SOCK_CLOEXEC
#define SOCK_NONBLOCK nk_linux_only_SOCK_NONBLOCK
#define MSG_NOSIGNAL nk_linux_only_MSG_NOSIGNAL
#include_next <sys/socket.h>
#undef SOCK_CLOEXEC
#undef SOCK_NONBLOCK
#undef MSG_NOSIGNAL
#undef SO_PEERCRED

// Darwin's header brings sys/types.h (off_t, for sendfile).
#include <sys/types.h>

#if NK_DARWIN_EXTENSIONS
// Headers and trailers sent around the file's bytes.
struct sf_hdtr {
  struct iovec* headers;
  int hdr_cnt;
  struct iovec* trailers;
  int trl_cnt;
};

#ifdef __cplusplus
extern "C" {
#endif
// Sends from the file fd, at offset, to the socket s; *len is the count asked (0: to the end of the
// file) and, on return, the count sent.
int sendfile(int fd, int s, off_t offset, off_t* len, struct sf_hdtr* hdtr, int flags);
#ifdef __cplusplus
}
#endif
#endif
