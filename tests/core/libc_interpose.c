/* The C library's file calls and its clock, defined in the test program so that the code under test
   calls these first; each forwards to the next definition (the sanitizer's or the C library's) and
   tells the seam. Written in C: one C library declares these functions noexcept in C++ and another
   does not, so a C++ definition would clash with one of them. */
#undef _FORTIFY_SOURCE /* its inline wrappers would clash with these definitions */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT */
#endif

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libc_interpose.h"

/* The definition after this program's, looked up once; a missing one stops the program. */
static void* next_definition(void** cache, const char* name) {
  void* f = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (f) return f;
  f = dlsym(RTLD_NEXT, name);
  if (!f) {
    fprintf(stderr, "nuvelara-kwint: test seam: no definition of %s after the test program's\n", name);
    abort();
  }
  __atomic_store_n(cache, f, __ATOMIC_RELEASE);
  return f;
}

static void* open_next;
static void* read_next;
static void* fsync_next;
static void* fcntl_next;
static void* rename_next;
#ifdef RENAME_NOREPLACE
static void* renameat2_next;
#endif
static void* linkat_next;
static void* unlink_next;
static void* close_next;
static void* flock_next;
static void* lstat_next;
static void* clock_gettime_next;

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
#ifdef O_TMPFILE
  const int needs_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
#else
  const int needs_mode = flags & O_CREAT;
#endif
  if (needs_mode) {
    va_list ap;
    va_start(ap, flags);
    /* A mode narrower than int (Darwin's is 16 bits) arrives promoted to int. */
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  nk_seam_opening(path);
  const int fd = ((int (*)(const char*, int, ...))next_definition(&open_next, "open"))(path, flags, mode);
  const int err = errno;
  nk_seam_opened(path, fd);
  errno = err;
  return fd;
}

ssize_t read(int fd, void* buf, size_t count) {
  const int refusal = nk_seam_reading(fd, &count);
  if (refusal) {
    errno = refusal;
    return -1;
  }
  const ssize_t n = ((ssize_t (*)(int, void*, size_t))next_definition(&read_next, "read"))(fd, buf, count);
  if (n > 0) {
    const int err = errno;
    nk_seam_read(fd, (size_t)n);
    errno = err;
  }
  return n;
}

int fsync(int fd) {
  const int r = ((int (*)(int))next_definition(&fsync_next, "fsync"))(fd);
  const int err = errno;
  if (r == 0) nk_seam_synced(fd);
  errno = err;
  return r;
}

int fcntl(int fd, int cmd, ...) {
  /* As the C library itself does: the one optional argument is taken as a pointer-sized value. */
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const int r = ((int (*)(int, int, ...))next_definition(&fcntl_next, "fcntl"))(fd, cmd, arg);
  const int err = errno;
#ifdef F_BARRIERFSYNC
  if (cmd == F_BARRIERFSYNC && r == 0) nk_seam_synced(fd);
#endif
  errno = err;
  return r;
}

int rename(const char* from, const char* to) {
  const int refusal = nk_seam_renaming(from, to, 0);
  if (refusal) {
    errno = refusal;
    return -1;
  }
  const int r = ((int (*)(const char*, const char*))next_definition(&rename_next, "rename"))(from, to);
  const int err = errno;
  if (r == 0) nk_seam_renamed(from, to, 0);
  errno = err;
  return r;
}

#ifdef RENAME_NOREPLACE
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  const int refusal = nk_seam_renaming(from, to, (flags & RENAME_NOREPLACE) != 0);
  if (refusal) {
    errno = refusal;
    return -1;
  }
  const int r = ((int (*)(int, const char*, int, const char*, unsigned int))next_definition(
      &renameat2_next, "renameat2"))(from_dir, from, to_dir, to, flags);
  const int err = errno;
  if (r == 0) nk_seam_renamed(from, to, (flags & RENAME_NOREPLACE) != 0);
  errno = err;
  return r;
}
#endif

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  const int refusal = nk_seam_linking(from, to);
  if (refusal) {
    errno = refusal;
    return -1;
  }
  const int r = ((int (*)(int, const char*, int, const char*, int))next_definition(&linkat_next, "linkat"))(from_dir, from, to_dir, to, flags);
  const int err = errno;
  if (r == 0) nk_seam_linked(from, to);
  errno = err;
  return r;
}

int unlink(const char* path) {
  const int refusal = nk_seam_unlinking(path);
  if (refusal) {
    errno = refusal;
    return -1;
  }
  const int r = ((int (*)(const char*))next_definition(&unlink_next, "unlink"))(path);
  const int err = errno;
  if (r == 0) nk_seam_unlinked(path);
  errno = err;
  return r;
}

int flock(int fd, int operation) {
  const int refusal = nk_seam_locking(fd);
  if (refusal) {
    errno = refusal;
    return -1;
  }
  return ((int (*)(int, int))next_definition(&flock_next, "flock"))(fd, operation);
}

int lstat(const char* path, struct stat* st) {
  const int answer = nk_seam_look_error(path);
  if (answer) {
    errno = answer;
    return -1;
  }
  const char* like = nk_seam_looking(path);
  const int r = ((int (*)(const char*, struct stat*))next_definition(&lstat_next, "lstat"))(like ? like : path, st);
  if (r == 0 && like) st->st_dev += 1;
  return r;
}

int close(int fd) {
  const int answer = nk_seam_closing(fd);
  const int r = ((int (*)(int))next_definition(&close_next, "close"))(fd);
  if (r == 0 && answer) {
    errno = answer;
    return -1;
  }
  return r;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  int result = 0;
  if (nk_seam_clock((int)clock, ts, &result)) return result;
  return ((int (*)(clockid_t, struct timespec*))next_definition(&clock_gettime_next, "clock_gettime"))(clock, ts);
}
