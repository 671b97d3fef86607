// AppKit's (and Foundation's) enumeration values the shell passes, under AppKit's names and with
// AppKit's types. AppKit declares them in Objective-C headers a C++ file cannot include, so this is
// their one declaration: the shell takes them on every platform and macsim's stand-ins take the same.
// Keep each one's type as AppKit declares it; the debug build checks every send's argument types.
#pragma once

// Only the headers that declare the types below, the platform's on macOS and macsim's of the same
// names on Linux: macsim takes these values too, so this header must not pull in the shell's view
// of the system.
#include <CoreGraphics/CGBase.h>
#include <objc/NSObjCRuntime.h>

// NSWindowStyleMask
inline constexpr NSUInteger NSWindowStyleMaskTitled = 1ul << 0;
inline constexpr NSUInteger NSWindowStyleMaskClosable = 1ul << 1;
inline constexpr NSUInteger NSWindowStyleMaskMiniaturizable = 1ul << 2;
inline constexpr NSUInteger NSWindowStyleMaskResizable = 1ul << 3;
inline constexpr NSUInteger NSWindowStyleMaskNonactivatingPanel = 1ul << 7;
inline constexpr NSUInteger NSWindowStyleMaskFullSizeContentView = 1ul << 15;

// NSBackingStoreType
inline constexpr NSUInteger NSBackingStoreBuffered = 2;

// NSWindowLevel
inline constexpr NSInteger NSFloatingWindowLevel = 3;

// NSWindowCollectionBehavior
inline constexpr NSUInteger NSWindowCollectionBehaviorCanJoinAllSpaces = 1ul << 0;
inline constexpr NSUInteger NSWindowCollectionBehaviorStationary = 1ul << 4;
inline constexpr NSUInteger NSWindowCollectionBehaviorIgnoresCycle = 1ul << 6;
inline constexpr NSUInteger NSWindowCollectionBehaviorFullScreenAuxiliary = 1ul << 8;

// NSWindowTitleVisibility
inline constexpr NSInteger NSWindowTitleVisible = 0;
inline constexpr NSInteger NSWindowTitleHidden = 1;

// NSWindowOrderingMode
inline constexpr NSInteger NSWindowAbove = 1;
inline constexpr NSInteger NSWindowBelow = -1;

// NSAutoresizingMaskOptions
inline constexpr NSUInteger NSViewWidthSizable = 1ul << 1;
inline constexpr NSUInteger NSViewHeightSizable = 1ul << 4;

// NSVisualEffectMaterial, NSVisualEffectBlendingMode, NSVisualEffectState
inline constexpr NSInteger NSVisualEffectMaterialHUDWindow = 13;
inline constexpr NSInteger NSVisualEffectMaterialUnderWindowBackground = 21;
inline constexpr NSInteger NSVisualEffectBlendingModeBehindWindow = 0;
inline constexpr NSInteger NSVisualEffectStateActive = 1;

// NSEventType
inline constexpr NSUInteger NSEventTypeLeftMouseDown = 1;
inline constexpr NSUInteger NSEventTypeLeftMouseUp = 2;
inline constexpr NSUInteger NSEventTypeRightMouseDown = 3;
inline constexpr NSUInteger NSEventTypeLeftMouseDragged = 6;

// NSEventModifierFlags
inline constexpr NSUInteger NSEventModifierFlagShift = 1ul << 17;
inline constexpr NSUInteger NSEventModifierFlagControl = 1ul << 18;
inline constexpr NSUInteger NSEventModifierFlagOption = 1ul << 19;
inline constexpr NSUInteger NSEventModifierFlagCommand = 1ul << 20;

// NSWindingRule, NSLineCapStyle
inline constexpr NSUInteger NSWindingRuleEvenOdd = 1;
inline constexpr NSUInteger NSLineCapStyleRound = 1;
inline constexpr NSUInteger NSLineCapStyleSquare = 2;

// NSCellImagePosition
inline constexpr NSUInteger NSImageLeading = 7;

// NSStatusItem lengths
inline constexpr CGFloat NSVariableStatusItemLength = -1;

// NSApplicationActivationPolicy
inline constexpr NSInteger NSApplicationActivationPolicyAccessory = 1;

// NSControlStateValue
inline constexpr NSInteger NSControlStateValueOff = 0;
inline constexpr NSInteger NSControlStateValueOn = 1;

// NSStringEncoding (Foundation)
inline constexpr NSUInteger NSUTF8StringEncoding = 4;

// NSActivityOptions (Foundation), uint64_t there: unsigned long long on every Apple platform.
inline constexpr unsigned long long NSActivityIdleSystemSleepDisabled = 1ull << 20;
inline constexpr unsigned long long NSActivityUserInitiated = 0x00FFFFFFull | NSActivityIdleSystemSleepDisabled;
inline constexpr unsigned long long NSActivityUserInitiatedAllowingIdleSystemSleep =
    NSActivityUserInitiated & ~NSActivityIdleSystemSleepDisabled;
