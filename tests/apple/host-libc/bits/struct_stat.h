/* The host's bits/struct_stat.h (GNU C Library), adapted for the syntax-only compile of the macOS
   code: struct stat has the members Darwin's stat(2) documents, with Darwin's names and widths.
   The times are st_atimespec, st_mtimespec, st_ctimespec and st_birthtimespec; Linux's st_atim,
   st_mtim and st_ctim do not exist, so code that names them fails here as on a Mac.

   Copyright (C) 1999-2022 Free Software Foundation, Inc.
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
   License along with the GNU C Library.  If not, see
   <https://www.gnu.org/licenses/>.  */

#if !defined _SYS_STAT_H && !defined _FCNTL_H
# error "Never include <bits/struct_stat.h> directly; use <sys/stat.h> instead."
#endif

#ifndef _BITS_STRUCT_STAT_H
#define _BITS_STRUCT_STAT_H	1

#include <glibc-2.36.h>

#include <bits/types/struct_timespec.h>

struct stat
  {
    __dev_t st_dev;			/* Device.  */
    __mode_t st_mode;			/* File mode.  */
    __nlink_t st_nlink;			/* Link count.  */
    __ino_t st_ino;			/* File serial number.  */
    __uid_t st_uid;			/* User ID of the file's owner.  */
    __gid_t st_gid;			/* Group ID of the file's group.  */
    __dev_t st_rdev;			/* Device number, if device.  */
    struct timespec st_atimespec;	/* Time of last access.  */
    struct timespec st_mtimespec;	/* Time of last modification.  */
    struct timespec st_ctimespec;	/* Time of last status change.  */
    struct timespec st_birthtimespec;	/* Time of creation.  */
    __off_t st_size;			/* Size of file, in bytes.  */
    __blkcnt_t st_blocks;		/* Number of 512-byte blocks allocated.  */
    __blksize_t st_blksize;		/* Optimal block size for I/O.  */
    __uint32_t st_flags;		/* User-defined flags.  */
    __uint32_t st_gen;			/* File generation number.  */
    __int32_t st_lspare;		/* Reserved.  */
    __int64_t st_qspare[2];		/* Reserved.  */
  };

#define st_atime st_atimespec.tv_sec
#define st_mtime st_mtimespec.tv_sec
#define st_ctime st_ctimespec.tv_sec
#define st_birthtime st_birthtimespec.tv_sec

#endif /* _BITS_STRUCT_STAT_H  */
