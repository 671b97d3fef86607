// Stand-in for the syntax-only compile of the macOS code: the host's sys/mman.h without the mapping
// flags and advice only Linux has (Darwin's mmap does not prefault, lock or use huge pages on
// request; its madvise has no MADV_DONTFORK).
#pragma once

#include_next <sys/mman.h>
#undef MAP_POPULATE
#undef MAP_HUGETLB
#undef MAP_LOCKED
#undef MADV_DONTFORK
