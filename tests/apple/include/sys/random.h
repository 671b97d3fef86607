// Stand-in for the syntax-only compile of the macOS code: Darwin's sys/random.h has getentropy
// only (at most 256 bytes a call); Linux's getrandom does not exist there.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
int getentropy(void* buffer, size_t size);
#ifdef __cplusplus
}
#endif
