// Stand-in for the syntax-only compile of the macOS code: the host's string.h without
// explicit_bzero, which macOS lacks (it has memset_s).
#pragma once

#define explicit_bzero nk_linux_only_explicit_bzero
#include_next <string.h>
#undef explicit_bzero
