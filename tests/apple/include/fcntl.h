// Stand-in for the syntax-only compile of the macOS code: the host's fcntl.h plus the command
// macOS adds to push a file's data past the drive's cache (its documented value).
#pragma once

#include_next <fcntl.h>

#define F_FULLFSYNC 51
