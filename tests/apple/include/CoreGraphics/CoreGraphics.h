// Stand-in for the syntax-only compile of the macOS code: the CoreGraphics (and CoreFoundation)
// names the shell uses, declared from the documented types and values (64-bit).
#pragma once

#include <CoreGraphics/CGBase.h>
#include <stdint.h>

typedef double CFTimeInterval;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
typedef struct CGPoint CGPoint;
struct CGSize {
  CGFloat width;
  CGFloat height;
};
typedef struct CGSize CGSize;
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef struct CGRect CGRect;

typedef const struct __CFArray* CFArrayRef;

// Enumerations with a fixed type, as the platform declares them: a plain integer does not convert.
enum CGEventSourceStateID : int32_t {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};
enum CGEventType : uint32_t {};
#define kCGAnyInputEventType ((CGEventType)(~0u))

// Option sets are plain integers, so that they combine with |.
typedef uint32_t CGWindowListOption;
enum : CGWindowListOption {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = 1u << 0,
  kCGWindowListOptionOnScreenAboveWindow = 1u << 1,
  kCGWindowListOptionOnScreenBelowWindow = 1u << 2,
  kCGWindowListOptionIncludingWindow = 1u << 3,
  kCGWindowListExcludeDesktopElements = 1u << 4,
};
typedef uint32_t CGWindowID;
#define kCGNullWindowID ((CGWindowID)0)

#ifdef __cplusplus
extern "C" {
#endif
CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID state, CGEventType type);
// An array of dictionaries the caller owns (release it).
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relative_to);
bool CGPreflightScreenCaptureAccess(void);
bool CGRequestScreenCaptureAccess(void);
#ifdef __cplusplus
}
#endif
