// Stand-in for the syntax-only compile of the macOS code: Foundation's integer types (64-bit).
#pragma once

#include <objc/objc.h>

typedef long NSInteger;
typedef unsigned long NSUInteger;
