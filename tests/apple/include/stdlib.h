// Stand-in for the syntax-only compile of the macOS code: the host's stdlib.h without clearenv,
// which macOS lacks.
#pragma once

#define clearenv nk_linux_only_clearenv
#include_next <stdlib.h>
#undef clearenv
