/* For the syntax-only compile of the macOS code: the host's bits/types.h, with Darwin's 64-bit
   types. On Darwin int64_t and uint64_t (and so int_least64_t and quad_t) are long long and
   unsigned long long, the target's __INT64_TYPE__ and __UINT64_TYPE__, where glibc on a 64-bit
   host has long: an overload on both, or an int64_t where a long is deduced, fails on a Mac.
   glibc's names are renamed while its header is read and declared here with Darwin's types; off_t,
   ino_t and blkcnt_t take theirs in bits/typesizes.h.  */
#pragma once

#define __int64_t nk_glibc_int64_t
#define __uint64_t nk_glibc_uint64_t
#define __int_least64_t nk_glibc_int_least64_t
#define __uint_least64_t nk_glibc_uint_least64_t
#define __quad_t nk_glibc_quad_t
#define __u_quad_t nk_glibc_u_quad_t
#include_next <bits/types.h>
#undef __int64_t
#undef __uint64_t
#undef __int_least64_t
#undef __uint_least64_t
#undef __quad_t
#undef __u_quad_t

#include <glibc-2.36.h>

typedef __INT64_TYPE__ __int64_t;
typedef __UINT64_TYPE__ __uint64_t;
typedef __int64_t __int_least64_t;
typedef __uint64_t __uint_least64_t;
typedef __int64_t __quad_t;
typedef __uint64_t __u_quad_t;
