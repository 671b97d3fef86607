// The platform's C interfaces: Apple's headers on macOS, macsim's on Linux.
#pragma once

#if defined(__APPLE__)
#include <Carbon/Carbon.h>
#include <CoreGraphics/CoreGraphics.h>
#include <mach-o/dyld.h>
#include <objc/NSObjCRuntime.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <pthread.h>
extern "C" id const NSRunLoopCommonModes;
#else
#include <macsim/system.hpp>
#endif
