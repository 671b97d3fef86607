// The C interfaces of the simulated macOS: the few CoreGraphics, libSystem and Foundation names the
// shell uses, with the platform's names, types and values.
#pragma once

#include <CoreGraphics/CGBase.h>
#include <objc/NSObjCRuntime.h>
#include <objc/message.h>
#include <objc/runtime.h>
#include <spawn.h>

#include <cstdint>
#include <cstdlib>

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

// Carbon's Event Manager: the hot-key calls with the platform's types and status values.
using OSStatus = std::int32_t;
using OSType = std::uint32_t;
using UInt32 = std::uint32_t;
using OptionBits = std::uint32_t;
using ItemCount = unsigned long;
using EventTargetRef = struct OpaqueEventTargetRef*;
using EventHandlerRef = struct OpaqueEventHandlerRef*;
using EventHandlerCallRef = struct OpaqueEventHandlerCallRef*;
using EventRef = struct OpaqueEventRef*;
using EventHotKeyRef = struct OpaqueEventHotKeyRef*;
using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef, EventRef, void*);
using EventHandlerUPP = EventHandlerProcPtr;
struct EventTypeSpec {
  OSType eventClass;
  UInt32 eventKind;
};
struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;
inline constexpr OSType kEventClassKeyboard = 0x6B657962;  // 'keyb'
inline constexpr UInt32 kEventHotKeyPressed = 5;
inline constexpr UInt32 cmdKey = 1u << 8;
inline constexpr UInt32 shiftKey = 1u << 9;
inline constexpr UInt32 optionKey = 1u << 11;
inline constexpr UInt32 controlKey = 1u << 12;

// Virtual key codes of the ANSI layout, an unnamed enumeration as in Carbon.
enum {
  kVK_ANSI_A = 0x00,
  kVK_ANSI_S = 0x01,
  kVK_ANSI_D = 0x02,
  kVK_ANSI_F = 0x03,
  kVK_ANSI_H = 0x04,
  kVK_ANSI_G = 0x05,
  kVK_ANSI_Z = 0x06,
  kVK_ANSI_X = 0x07,
  kVK_ANSI_C = 0x08,
  kVK_ANSI_V = 0x09,
  kVK_ANSI_B = 0x0B,
  kVK_ANSI_Q = 0x0C,
  kVK_ANSI_W = 0x0D,
  kVK_ANSI_E = 0x0E,
  kVK_ANSI_R = 0x0F,
  kVK_ANSI_Y = 0x10,
  kVK_ANSI_T = 0x11,
  kVK_ANSI_1 = 0x12,
  kVK_ANSI_2 = 0x13,
  kVK_ANSI_3 = 0x14,
  kVK_ANSI_4 = 0x15,
  kVK_ANSI_6 = 0x16,
  kVK_ANSI_5 = 0x17,
  kVK_ANSI_9 = 0x19,
  kVK_ANSI_7 = 0x1A,
  kVK_ANSI_8 = 0x1C,
  kVK_ANSI_0 = 0x1D,
  kVK_ANSI_O = 0x1F,
  kVK_ANSI_U = 0x20,
  kVK_ANSI_I = 0x22,
  kVK_ANSI_P = 0x23,
  kVK_ANSI_L = 0x25,
  kVK_ANSI_J = 0x26,
  kVK_ANSI_K = 0x28,
  kVK_ANSI_N = 0x2D,
  kVK_ANSI_M = 0x2E,
  kVK_Space = 0x31,
};

extern "C" {
CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID state, CGEventType type);
// An NSArray of NSDictionary, owned by the caller.
CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relative_to);
bool CGPreflightScreenCaptureAccess(void);
bool CGRequestScreenCaptureAccess(void);
int pthread_main_np(void);
int _NSGetExecutablePath(char* buf, std::uint32_t* bufsize);

EventTargetRef GetApplicationEventTarget(void);
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount count,
                             const EventTypeSpec* types, void* user_data, EventHandlerRef* out_ref);
OSStatus RegisterEventHotKey(UInt32 key_code, UInt32 modifiers, EventHotKeyID hot_key_id, EventTargetRef target,
                             OptionBits options, EventHotKeyRef* out_ref);
OSStatus UnregisterEventHotKey(EventHotKeyRef hot_key);

// Foundation's and AppKit's run-loop mode constants; filled when macsim starts.
extern id NSRunLoopCommonModes;
extern id NSDefaultRunLoopMode;
extern id NSEventTrackingRunLoopMode;
// AppKit's text attribute keys and font weights; filled when macsim starts.
extern id NSFontAttributeName;
extern id NSForegroundColorAttributeName;
extern id NSShadowAttributeName;
extern const CGFloat NSFontWeightLight;
extern const CGFloat NSFontWeightMedium;

// Registers the simulated classes in the runtime; safe to call more than once.
void macsim_boot(void);

// posix_spawn on the simulated system, under a name of its own: the C library's call stays the real
// one for everything else in the process. Only the programs the desk lists exist; each is recorded
// and a real child (/bin/true) stands in for it, so that reaping it is real. Any other path fails
// with ENOENT.
int macsim_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attrs, char* const argv[], char* const envp[]);
}

// The null device of the simulated system: the file MACSIM_NULL_DEVICE names, else /dev/null.
inline const char* macsim_null_device_path() {
  const char* path = std::getenv("MACSIM_NULL_DEVICE");
  return path && *path ? path : "/dev/null";
}
