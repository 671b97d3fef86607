// For the syntax-only compile of the macOS code: the host's gnu/stubs.h asks for this list when
// the target is not x86-64 (arm64 here); it lists nothing the code relies on.
#pragma once

#ifndef NK_READING_HOST_HEADER
#error "glibc's internal headers are not macOS's: include the header a Mac has (tests/apple/host-headers)"
#endif
