/* For the syntax-only compile of the macOS code: the host's inttypes.h, whose 64-bit conversions
   (PRId64, SCNu64, ...) are "ll" as Darwin's, since int64_t is long long there (bits/types.h).  */
#pragma once

#include_next <inttypes.h>

#undef __PRI64_PREFIX
#define __PRI64_PREFIX "ll"
