// The global shortcut: Carbon hot-key registration and the handler that toggles the timer.
#pragma once

#include <cstdint>
#include <optional>

#include "cell.hpp"
#include "data.hpp"
#include "system.hpp"

namespace nk {

// True once the event handler is installed; it stays installed for the life of the process.
inline MainCell<bool> HOTKEY_HANDLER_INSTALLED{"HOTKEY_HANDLER_INSTALLED", false};
// The registered hot key; at most one at a time.
inline MainCell<EventHotKeyRef> HOTKEY_REF{"HOTKEY_REF", nullptr};
// The status of the last failed attempt; none after a success or after choosing no shortcut.
inline MainCell<std::optional<std::int32_t>> HOTKEY_ERROR{"HOTKEY_ERROR"};

// Carbon's key code and modifier bits of a shortcut; nothing for off.
struct HotkeyKeys {
  std::uint32_t key_code;
  std::uint32_t modifiers;
};
std::optional<HotkeyKeys> hotkey_keys(Hotkey hotkey);

// Makes the value's shortcut the registered one, releasing the one before; a failure is recorded in
// HOTKEY_ERROR and printed.
void register_hotkey(Hotkey hotkey);

// The Carbon handler: toggles the timer like the menu's start entry.
OSStatus on_hotkey(EventHandlerCallRef call, EventRef event, void* user_data);

}  // namespace nk
