// Stand-in for the syntax-only compile of the macOS code: the header is Linux's; a Mac has none.
#error "sys/prctl.h is Linux-only: macOS has no prctl"
