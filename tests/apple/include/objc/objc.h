// Stand-in for the syntax-only compile of the macOS code: the runtime's basic types, declared here
// from what the shell uses and from the documented types (64-bit Apple targets).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct objc_class* Class;
typedef struct objc_object {
  Class isa;
} *id;
typedef struct objc_selector* SEL;
// Without the old dispatch prototypes an IMP takes nothing: every call casts it to its signature.
typedef void (*IMP)(void);

// BOOL is bool on arm64 and a signed char on x86-64: a send typed with the wrong one breaks there.
#if defined(__arm64__) || defined(__aarch64__)
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)

#define nil nullptr
#define Nil nullptr

#ifdef __cplusplus
extern "C" {
#endif
SEL sel_registerName(const char* name);
const char* sel_getName(SEL sel);
#ifdef __cplusplus
}
#endif
