// Stand-in for the syntax-only compile of the macOS code: the runtime functions the shell calls,
// declared here from the documented signatures.
#pragma once

#include <objc/objc.h>

typedef struct objc_ivar* Ivar;
typedef struct objc_method* Method;
typedef struct objc_object Protocol;

#ifdef __cplusplus
extern "C" {
#endif
Class objc_lookUpClass(const char* name);
Class object_getClass(id obj);
const char* class_getName(Class cls);
BOOL class_isMetaClass(Class cls);

Class objc_allocateClassPair(Class superclass, const char* name, size_t extra_bytes);
void objc_registerClassPair(Class cls);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
// The alignment is given as its base-2 logarithm.
BOOL class_addIvar(Class cls, const char* name, size_t size, uint8_t alignment, const char* types);
BOOL class_addProtocol(Class cls, Protocol* protocol);
Protocol* objc_getProtocol(const char* name);

Ivar class_getInstanceVariable(Class cls, const char* name);
ptrdiff_t ivar_getOffset(Ivar ivar);
Method class_getInstanceMethod(Class cls, SEL name);
const char* method_getTypeEncoding(Method m);
#ifdef __cplusplus
}
#endif
