/* For the syntax-only compile of the macOS code: the host's features.h, asked for POSIX, X/Open
   and the BSD names (never the GNU extensions), and a record of whether Darwin would show its own
   names. Darwin hides them (F_BARRIERFSYNC, renamex_np, ...) when the code asks for strict POSIX,
   _POSIX_C_SOURCE, _XOPEN_SOURCE or _ANSI_SOURCE defined without _DARWIN_C_SOURCE; that is decided
   from the code's own macros, before the host's are added. Code that asks for strict POSIX gets
   the host's strict headers too.  */
#ifndef _FEATURES_H

#if (defined _POSIX_C_SOURCE || defined _XOPEN_SOURCE || defined _ANSI_SOURCE) && !defined _DARWIN_C_SOURCE
#define NK_DARWIN_EXTENSIONS 0
#else
#define NK_DARWIN_EXTENSIONS 1
#ifndef _DEFAULT_SOURCE
#define _DEFAULT_SOURCE 1
#endif
#ifndef _XOPEN_SOURCE
#define _XOPEN_SOURCE 700
#endif
#endif

#endif

#include_next <features.h>
