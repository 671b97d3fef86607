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
extern "C" id const NSFontAttributeName;
extern "C" id const NSForegroundColorAttributeName;
extern "C" id const NSShadowAttributeName;
extern "C" const CGFloat NSFontWeightLight;
extern "C" const CGFloat NSFontWeightMedium;
#else
#include <macsim/system.hpp>
#endif
