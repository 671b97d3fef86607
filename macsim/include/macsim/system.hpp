// The C interfaces of the simulated macOS: the few CoreGraphics, libSystem and Foundation names the
// shell uses, with the platform's names, types and values.
#pragma once

#include <objc/message.h>
#include <objc/runtime.h>

#include <cstdint>

using CGFloat = double;
using NSInteger = long;
using NSUInteger = unsigned long;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

using CFTimeInterval = double;
using CGEventSourceStateID = std::int32_t;
using CGEventType = std::uint32_t;
using CGWindowListOption = std::uint32_t;
using CGWindowID = std::uint32_t;
using CFArrayRef = const struct __CFArray*;

inline constexpr CGEventSourceStateID kCGEventSourceStateCombinedSessionState = 0;
inline constexpr CGEventType kCGAnyInputEventType = ~0u;
inline constexpr CGWindowListOption kCGWindowListOptionOnScreenOnly = 1;
inline constexpr CGWindowListOption kCGWindowListExcludeDesktopElements = 16;
inline constexpr CGWindowID kCGNullWindowID = 0;

extern "C" {
CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID state, CGEventType type);
// An NSArray of NSDictionary, owned by the caller.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relative_to);
bool CGPreflightScreenCaptureAccess(void);
bool CGRequestScreenCaptureAccess(void);
int pthread_main_np(void);
int _NSGetExecutablePath(char* buf, std::uint32_t* bufsize);

// Foundation's run-loop mode constant; filled when macsim starts.
extern id NSRunLoopCommonModes;
extern id NSDefaultRunLoopMode;
// AppKit's text attribute keys and font weights; filled when macsim starts.
extern id NSFontAttributeName;
extern id NSForegroundColorAttributeName;
extern id NSShadowAttributeName;
extern const CGFloat NSFontWeightLight;
extern const CGFloat NSFontWeightMedium;

// Registers the simulated classes in the runtime; safe to call more than once.
void macsim_boot(void);
}
