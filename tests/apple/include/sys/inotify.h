// Stand-in for the syntax-only compile of the macOS code: the header is Linux's; a Mac has none.
#error "sys/inotify.h is Linux-only: macOS watches files with kqueue or FSEvents"
