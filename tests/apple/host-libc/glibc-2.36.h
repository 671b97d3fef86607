/* For the syntax-only compile of the macOS code: the headers in tests/apple/host-libc adapt glibc
   2.36's internal headers (or rely on its internal names), which change between releases. Each
   includes this file, without an include guard, so that each inclusion checks.  */
#include <features.h>

#if __GLIBC__ != 2 || __GLIBC_MINOR__ != 36
/* Compare each file here with the host's own, adapt it again and change the version above.  */
#error "tests/apple/host-libc adapts glibc 2.36's headers, and the host's glibc is another version: adapt them anew"
#endif
