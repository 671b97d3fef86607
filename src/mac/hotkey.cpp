// Registering the global shortcut with the Carbon Event Manager and handling its presses.
#include "hotkey.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "activity.hpp"
#include "engine.hpp"
#include "menu.hpp"
#include "messages.hpp"
#include "sound.hpp"
#include "status_item.hpp"
#include "wall_and_steady.hpp"

namespace nk {
namespace {

// Packs the four characters big-endian, so the first character lands in the top byte; the cast
// through uint8_t keeps a byte above 0x7F from sign-extending into the higher bits.
constexpr OSType four_char_code(const char (&code)[5]) {
  return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
         (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

// The hot key's ID is made of this signature and number; on_hotkey never reads the ID, so any
// hot-key press that reaches the application target toggles the timer.
constexpr OSType hot_key_signature = four_char_code("NKls");
constexpr UInt32 hot_key_number = 1;

// The status stays in HOTKEY_ERROR until a later registration succeeds or the shortcut is set to
// off.
void report_failure(Hotkey hotkey, OSStatus status) {
  *HOTKEY_ERROR.borrow_mut() = status;
  say("shortcut " + std::string(hotkey_label(hotkey)) + " not registered (" + std::to_string(static_cast<int>(status)) + ")");
}

}  // namespace

// Every combination uses Carbon's virtual key code with the Carbon modifier masks, not Cocoa's
// flags.
std::optional<HotkeyKeys> hotkey_keys(Hotkey hotkey) {
  switch (hotkey) {
    case Hotkey::ctrl_opt_p: return HotkeyKeys{kVK_ANSI_P, controlKey | optionKey};
    case Hotkey::opt_cmd_p: return HotkeyKeys{kVK_ANSI_P, optionKey | cmdKey};
    case Hotkey::ctrl_opt_cmd_p: return HotkeyKeys{kVK_ANSI_P, controlKey | optionKey | cmdKey};
    case Hotkey::ctrl_opt_space: return HotkeyKeys{kVK_Space, controlKey | optionKey};
    case Hotkey::off: return std::nullopt;
  }
  // Reached only by a value outside the enumerators, which is treated like off.
  return std::nullopt;
}

void register_hotkey(Hotkey hotkey) {
  EventTargetRef target = GetApplicationEventTarget();
  // A failed install returns before the flag is set and before anything is registered, so the next
  // call tries to install the handler again.
  if (!*HOTKEY_HANDLER_INSTALLED.borrow()) {
    const EventTypeSpec pressed{kEventClassKeyboard, kEventHotKeyPressed};
    OSStatus status = InstallEventHandler(target, on_hotkey, 1, &pressed, nullptr, nullptr);
    if (status != noErr) {
      report_failure(hotkey, status);
      return;
    }
    *HOTKEY_HANDLER_INSTALLED.borrow_mut() = true;
  }
  // Never two shortcuts: the previous one goes first, also when the same one is chosen again.
  EventHotKeyRef previous = std::exchange(*HOTKEY_REF.borrow_mut(), nullptr);
  // Released before registering, so choosing the same combination again cannot collide with its
  // own earlier registration.
  if (previous) UnregisterEventHotKey(previous);

  auto keys = hotkey_keys(hotkey);
  // Off leaves nothing registered and counts as success, so any earlier error is cleared.
  if (!keys) {
    HOTKEY_ERROR.borrow_mut()->reset();
    return;
  }
  EventHotKeyRef ref = nullptr;
  OSStatus status = RegisterEventHotKey(keys->key_code, keys->modifiers, EventHotKeyID{hot_key_signature, hot_key_number},
                                        target, 0, &ref);
  // The previous shortcut is already gone here, so a failure leaves no shortcut registered at all.
  if (status != noErr) {
    report_failure(hotkey, status);
    return;
  }
  *HOTKEY_REF.borrow_mut() = ref;
  HOTKEY_ERROR.borrow_mut()->reset();
}

OSStatus on_hotkey(EventHandlerCallRef, EventRef, void*) {
  // The timer is toggled first so that activity tracking and the status item read the new state;
  // the chime plays last, and only when toggle_timer chose one.
  Sound chime = toggle_timer(read_clocks());
  follow_timer_activity();
  refresh_status_item();
  if (chime != Sound::none) play_sound(chime);
  return noErr;
}

}  // namespace nk
