// Stand-in for the syntax-only compile of the macOS code: the message senders. As with the strict
// prototypes, they take nothing and are cast to the exact signature of each send.
#pragma once

#include <objc/objc.h>

struct objc_super {
  id receiver;
  Class super_class;
};

#ifdef __cplusplus
extern "C" {
#endif
void objc_msgSend(void);
void objc_msgSendSuper(void);
#if defined(__x86_64__)
// Structs returned in memory go through these on x86-64; arm64 has no such senders.
void objc_msgSend_stret(void);
void objc_msgSendSuper_stret(void);
#endif
#ifdef __cplusplus
}
#endif
