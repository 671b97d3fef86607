// Stand-in for the syntax-only compile of the macOS code: the header is Linux's; a Mac has none.
#error "linux/fs.h is Linux-only: macOS has no Linux kernel headers"
