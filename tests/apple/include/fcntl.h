// Stand-in for the syntax-only compile of the macOS code: the host's fcntl.h plus the command
// macOS adds for syncing files (their documented values).
#pragma once

#include_next <fcntl.h>

#define F_FULLFSYNC 51
#define F_BARRIERFSYNC 85
