// Stand-in for the syntax-only compile of the macOS code: the host's fcntl.h (without the GNU
// extensions, so no O_PATH, O_TMPFILE or O_DIRECT) plus the commands macOS adds for syncing files
// (their documented values), which Darwin shows unless the code asks for strict POSIX (see
// tests/apple/host-libc/features.h). Darwin has no posix_fallocate or posix_fadvise: they are
// renamed while the host's header is read, so that code naming them fails here as on a Mac.
#pragma once

#define posix_fallocate nk_linux_only_posix_fallocate
#define posix_fadvise nk_linux_only_posix_fadvise
#include_next <fcntl.h>
#undef posix_fallocate
#undef posix_fadvise
#undef POSIX_FADV_NORMAL
#undef POSIX_FADV_RANDOM
#undef POSIX_FADV_SEQUENTIAL
#undef POSIX_FADV_WILLNEED
#undef POSIX_FADV_DONTNEED
#undef POSIX_FADV_NOREUSE

#if NK_DARWIN_EXTENSIONS
#define F_FULLFSYNC 51
#define F_BARRIERFSYNC 85
#endif
