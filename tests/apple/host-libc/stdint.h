/* For the syntax-only compile of the macOS code: the host's stdint.h with Darwin's 64-bit types
   (bits/types.h): int_fast64_t is int64_t there too, and the 64-bit limits and constants are
   long long, as the target's own macros give them.  */
#pragma once

#define int_fast64_t nk_glibc_int_fast64_t
#define uint_fast64_t nk_glibc_uint_fast64_t
#include_next <stdint.h>
#undef int_fast64_t
#undef uint_fast64_t

typedef __INT_FAST64_TYPE__ int_fast64_t;
typedef __UINT_FAST64_TYPE__ uint_fast64_t;

#undef INT64_C
#undef UINT64_C
#define INT64_C(c) c##LL
#define UINT64_C(c) c##ULL

#undef INT64_MIN
#undef INT64_MAX
#undef UINT64_MAX
#undef INT_LEAST64_MIN
#undef INT_LEAST64_MAX
#undef UINT_LEAST64_MAX
#undef INT_FAST64_MIN
#undef INT_FAST64_MAX
#undef UINT_FAST64_MAX
#define INT64_MAX __INT64_MAX__
#define INT64_MIN (-INT64_MAX - 1)
#define UINT64_MAX __UINT64_MAX__
#define INT_LEAST64_MAX __INT_LEAST64_MAX__
#define INT_LEAST64_MIN (-INT_LEAST64_MAX - 1)
#define UINT_LEAST64_MAX __UINT_LEAST64_MAX__
#define INT_FAST64_MAX __INT_FAST64_MAX__
#define INT_FAST64_MIN (-INT_FAST64_MAX - 1)
#define UINT_FAST64_MAX __UINT_FAST64_MAX__
