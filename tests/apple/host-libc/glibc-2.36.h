/* For the syntax-only compile of the macOS code: the headers in tests/apple/host-libc adapt glibc
   2.36's internal headers (or rely on its internal names), which change between releases. Each
   adapted internal header includes this file, without an include guard, so that each inclusion
   checks; stdint.h and inttypes.h are checked through bits/types.h, which the host's own include.
   The internal headers are the host headers' own: scripts/check-apple-syntax defines
   NK_READING_HOST_HEADER while it reads one of those a Mac has too, and the code cannot reach
   glibc's internals but through them.  */
#ifndef NK_READING_HOST_HEADER
#error "glibc's internal headers are not macOS's: include the header a Mac has (tests/apple/host-headers)"
#endif

#include <features.h>

#if __GLIBC__ != 2 || __GLIBC_MINOR__ != 36
/* Compare each file here with the host's own, adapt it again and change the version above.  */
#error "tests/apple/host-libc adapts glibc 2.36's headers, and the host's glibc is another version: adapt them anew"
#endif
