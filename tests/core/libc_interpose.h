/* Hooks through which the C library calls interposed in libc_interpose.c reach the file-call seam
   (file_calls_seam.cpp) and the clock's (clock_test.cpp). Each runs on every such call in the test
   program; unarmed, it does nothing. */
#pragma once

#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before open(): the seam may change what is at the path. After: the descriptor it gave, or -1. */
void nk_seam_opening(const char* path);
void nk_seam_opened(const char* path, int fd);
/* Before read(): an errno value to answer with instead of reading, or 0; may lower *most, down to 0
   (the end of the file). After: the bytes read. */
int nk_seam_reading(int fd, size_t* most);
void nk_seam_read(int fd, size_t bytes);
/* After a successful fsync, or fcntl F_BARRIERFSYNC where the system has it. */
void nk_seam_synced(int fd);
/* Before rename() or renameat2(): an errno value to answer with instead of renaming, or 0;
   `exclusive` when the call may not replace the new name. After: the rename made. */
int nk_seam_renaming(const char* from, const char* to, int exclusive);
void nk_seam_renamed(const char* from, const char* to, int exclusive);
/* Before linkat(): an errno value to answer with instead of linking, or 0. */
int nk_seam_linking(const char* from, const char* to);
void nk_seam_linked(const char* from, const char* to);
/* Before close(): an errno value to answer with once the descriptor is closed, or 0. */
int nk_seam_closing(int fd);
/* Before flock(): an errno value to answer with instead of locking, or 0. */
int nk_seam_locking(int fd);
/* Before lstat(): an errno value to answer with instead of looking, or 0. */
int nk_seam_look_error(const char* path);
/* Before lstat(): a path whose facts to tell instead (the device then told as another), or null. */
const char* nk_seam_looking(const char* path);
/* Before clock_gettime(): nonzero when the seam answers the call itself, with *result (and *ts
   when it succeeds); 0 to read the clock. */
int nk_seam_clock(int clock, struct timespec* ts, int* result);
/* Before unlink(): an errno value to answer with instead of unlinking, or 0. */
int nk_seam_unlinking(const char* path);
void nk_seam_unlinked(const char* path);

#ifdef __cplusplus
}
#endif
