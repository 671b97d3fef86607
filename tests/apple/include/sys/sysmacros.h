// Stand-in for the syntax-only compile of the macOS code: the header is Linux's; a Mac has none.
#error "sys/sysmacros.h is Linux-only: on macOS major, minor and makedev are in sys/types.h"
