// Stand-in for the syntax-only compile of the macOS code: the host's errno.h without EBADFD, which
// Darwin lacks (a bad descriptor is EBADF there).
#pragma once

#include_next <errno.h>
#undef EBADFD
