/* The host's bits/typesizes.h (GNU C Library, Linux/x86-64), adapted for the syntax-only compile
   of the macOS code: the types have Darwin's widths, on both Apple targets, so that a conversion
   a Mac compiler rejects (a 16-bit mode_t in a braced initializer, say) fails here too.
   Darwin: mode_t, nlink_t 16-bit unsigned; dev_t, blksize_t, suseconds_t, pid_t 32-bit signed;
   uid_t, gid_t, id_t 32-bit unsigned; ino_t, off_t, blkcnt_t, rlim_t 64-bit, long long as Darwin's
   int64_t (bits/types.h); time_t long.

   Copyright (C) 2012-2022 Free Software Foundation, Inc.
   This file is part of the GNU C Library.

   The GNU C Library is free software; you can redistribute it and/or
   modify it under the terms of the GNU Lesser General Public
   License as published by the Free Software Foundation; either
   version 2.1 of the License, or (at your option) any later version.

   The GNU C Library is distributed in the hope that it will be useful,
   but WITHOUT ANY WARRANTY; without even the implied warranty of
   MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
   Lesser General Public License for more details.

   You should have received a copy of the GNU Lesser General Public
   License along with the GNU C Library; if not, see
   <https://www.gnu.org/licenses/>.  */

#ifndef _BITS_TYPES_H
# error "Never include <bits/typesizes.h> directly; use <sys/types.h> instead."
#endif

#ifndef	_BITS_TYPESIZES_H
#define	_BITS_TYPESIZES_H	1

#include <glibc-2.36.h>

/* Darwin's 64-bit types are long long, as its int64_t.  */
#undef __SQUAD_TYPE
#undef __UQUAD_TYPE
#define __SQUAD_TYPE		__INT64_TYPE__
#define __UQUAD_TYPE		__UINT64_TYPE__

/* Both Apple targets are LP64.  */
#define __SYSCALL_SLONG_TYPE	__SLONGWORD_TYPE
#define __SYSCALL_ULONG_TYPE	__ULONGWORD_TYPE

#define __DEV_T_TYPE		__S32_TYPE
#define __UID_T_TYPE		__U32_TYPE
#define __GID_T_TYPE		__U32_TYPE
#define __INO_T_TYPE		__UQUAD_TYPE
#define __INO64_T_TYPE		__UQUAD_TYPE
#define __MODE_T_TYPE		__U16_TYPE
#define __NLINK_T_TYPE		__U16_TYPE
#define __FSWORD_T_TYPE		__SYSCALL_SLONG_TYPE
#define __OFF_T_TYPE		__SQUAD_TYPE
#define __OFF64_T_TYPE		__SQUAD_TYPE
#define __PID_T_TYPE		__S32_TYPE
#define __RLIM_T_TYPE		__UQUAD_TYPE
#define __RLIM64_T_TYPE		__UQUAD_TYPE
#define __BLKCNT_T_TYPE		__SQUAD_TYPE
#define __BLKCNT64_T_TYPE	__SQUAD_TYPE
#define __FSBLKCNT_T_TYPE	__SYSCALL_ULONG_TYPE
#define __FSBLKCNT64_T_TYPE	__UQUAD_TYPE
#define __FSFILCNT_T_TYPE	__SYSCALL_ULONG_TYPE
#define __FSFILCNT64_T_TYPE	__UQUAD_TYPE
#define __ID_T_TYPE		__U32_TYPE
#define __CLOCK_T_TYPE		__SYSCALL_SLONG_TYPE
#define __TIME_T_TYPE		__SLONGWORD_TYPE
#define __USECONDS_T_TYPE	__U32_TYPE
#define __SUSECONDS_T_TYPE	__S32_TYPE
#define __SUSECONDS64_T_TYPE	__SQUAD_TYPE
#define __DADDR_T_TYPE		__S32_TYPE
#define __KEY_T_TYPE		__S32_TYPE
#define __CLOCKID_T_TYPE	__S32_TYPE
#define __TIMER_T_TYPE		void *
#define __BLKSIZE_T_TYPE	__S32_TYPE
#define __FSID_T_TYPE		struct { int __val[2]; }
#define __SSIZE_T_TYPE		__SWORD_TYPE
#define __CPU_MASK_TYPE 	__SYSCALL_ULONG_TYPE

/* off_t, ino_t and rlim_t are 64-bit and have no separate 64-bit variant.  */
#define __OFF_T_MATCHES_OFF64_T	1
#define __INO_T_MATCHES_INO64_T	1
#define __RLIM_T_MATCHES_RLIM64_T	1
#define __STATFS_MATCHES_STATFS64  1
#define __KERNEL_OLD_TIMEVAL_MATCHES_TIMEVAL64 1

/* Number of descriptors that can fit in an `fd_set'.  */
#define __FD_SETSIZE		1024

#endif /* bits/typesizes.h */
