// Stand-in for the syntax-only compile of the macOS code: the Carbon Event Manager's hot-key calls
// and the basic Mac types they take, declared from the documented signatures (64-bit).
#pragma once

#include <stdint.h>

typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef UInt32 OptionBits;
typedef unsigned long ItemCount;

enum { noErr = 0 };
enum { eventHotKeyExistsErr = -9878, eventHotKeyInvalidErr = -9879 };

enum { kEventClassKeyboard = 0x6B657962 /* 'keyb' */ };
enum { kEventHotKeyPressed = 5 };
enum { cmdKey = 1 << 8, optionKey = 1 << 11, controlKey = 1 << 12 };
// Virtual key codes of the ANSI layout.
enum { kVK_ANSI_P = 0x23, kVK_Space = 0x31 };

typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef handler_call, EventRef event, void* user_data);
// A universal procedure pointer is the plain function pointer on macOS.
typedef EventHandlerProcPtr EventHandlerUPP;

struct EventTypeSpec {
  OSType eventClass;
  UInt32 eventKind;
};
typedef struct EventTypeSpec EventTypeSpec;

struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};
typedef struct EventHotKeyID EventHotKeyID;

#ifdef __cplusplus
extern "C" {
#endif
EventTargetRef GetApplicationEventTarget(void);
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount type_count,
                             const EventTypeSpec* types, void* user_data, EventHandlerRef* out_ref);
OSStatus RegisterEventHotKey(UInt32 key_code, UInt32 modifiers, EventHotKeyID hot_key_id, EventTargetRef target,
                             OptionBits options, EventHotKeyRef* out_ref);
OSStatus UnregisterEventHotKey(EventHotKeyRef hot_key);
#ifdef __cplusplus
}
#endif
