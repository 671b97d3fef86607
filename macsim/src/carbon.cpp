// Carbon's Event Manager for hot keys: the application event target, handlers, registrations,
// and presses that the run loop delivers to the handler on the main thread.
#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <mutex>

#include "state.hpp"

namespace macsim {
namespace {

// One installed handler: the callback, a copy of the caller's event types, and the user data
// handed back on each call.
struct Handler {
  EventHandlerUPP proc;
  std::vector<EventTypeSpec> types;
  void* user_data;
};

// One registration: the key code and modifiers, and the caller's id, which goes into each event
// delivered for it.
struct HotKey {
  KeyCombo combo;
  EventHotKeyID hot_key_id;
};

struct Carbon {
  std::vector<Handler> handlers;                   // newest first, the order Carbon calls them in
  std::vector<std::unique_ptr<HotKey>> hot_keys;   // a registration's reference is its record
  std::deque<KeyCombo> presses;
  std::mutex presses_mutex;                        // a press may come from any thread
};

// Never deleted, so it stays usable while the process exits.
Carbon& carbon() {
  static auto* c = new Carbon;
  return *c;
}

// Its address is the one application event target; the byte's value is never read.
char application_target_tag;

EventTargetRef application_target() { return reinterpret_cast<EventTargetRef>(&application_target_tag); }

// The event a handler receives: opaque to the program, which does not read it.
struct HotKeyEvent {
  // Filled in for each delivered press; the handler gets a pointer to it as its EventRef.
  OSType event_class;
  UInt32 kind;
  EventHotKeyID hot_key_id;
};

// A handler installed only for other events is skipped at delivery.
bool listens_for_hot_keys(const Handler& h) {
  return std::any_of(h.types.begin(), h.types.end(), [](const EventTypeSpec& t) {
    return t.eventClass == kEventClassKeyboard && t.eventKind == kEventHotKeyPressed;
  });
}

struct KeyName {
  const char* name;
  std::uint32_t code;
};
// Virtual key codes of the ANSI layout.
constexpr KeyName key_names[] = {
    {"A", kVK_ANSI_A}, {"S", kVK_ANSI_S}, {"D", kVK_ANSI_D}, {"F", kVK_ANSI_F}, {"H", kVK_ANSI_H},
    {"G", kVK_ANSI_G}, {"Z", kVK_ANSI_Z}, {"X", kVK_ANSI_X}, {"C", kVK_ANSI_C}, {"V", kVK_ANSI_V},
    {"B", kVK_ANSI_B}, {"Q", kVK_ANSI_Q}, {"W", kVK_ANSI_W}, {"E", kVK_ANSI_E}, {"R", kVK_ANSI_R},
    {"Y", kVK_ANSI_Y}, {"T", kVK_ANSI_T}, {"1", kVK_ANSI_1}, {"2", kVK_ANSI_2}, {"3", kVK_ANSI_3},
    {"4", kVK_ANSI_4}, {"6", kVK_ANSI_6}, {"5", kVK_ANSI_5}, {"9", kVK_ANSI_9}, {"7", kVK_ANSI_7},
    {"8", kVK_ANSI_8}, {"0", kVK_ANSI_0}, {"O", kVK_ANSI_O}, {"U", kVK_ANSI_U}, {"I", kVK_ANSI_I},
    {"P", kVK_ANSI_P}, {"L", kVK_ANSI_L}, {"J", kVK_ANSI_J}, {"K", kVK_ANSI_K}, {"N", kVK_ANSI_N},
    {"M", kVK_ANSI_M}, {"Space", kVK_Space},
};

struct ModifierName {
  std::string_view symbol;
  std::uint32_t bit;
};
// The order symbols are written in: a combo with command and shift is labelled "⇧⌘" followed by
// the key, whatever order it was parsed from.
constexpr ModifierName modifier_names[] = {
    {"⌃", controlKey}, {"⌥", optionKey}, {"⇧", shiftKey}, {"⌘", cmdKey}};

// Any other modifier bit makes RegisterEventHotKey stop the program.
constexpr std::uint32_t known_modifiers = cmdKey | shiftKey | optionKey | controlKey;

}  // namespace

// Strips leading modifier symbols in any order, repeating passes until none matches; a repeated
// symbol only sets its bit again. The rest is then matched case-insensitively against the key
// names. So "⌥⇧s" gives option|shift with kVK_ANSI_S. A label that is empty after the modifiers,
// or names an unknown key, gives nullopt.
std::optional<KeyCombo> key_combo(std::string_view label) {
  KeyCombo combo;
  for (bool more = true; more;) {
    more = false;
    for (const ModifierName& m : modifier_names)
      if (label.substr(0, m.symbol.size()) == m.symbol) {
        combo.modifiers |= m.bit;
        label.remove_prefix(m.symbol.size());
        more = true;
      }
  }
  // This other spelling is taken as Space.
  if (label == "Пробел") label = "Space";
  for (const KeyName& k : key_names) {
    std::string_view name = k.name;
    // Goes through unsigned char so that bytes above 127 are valid input to tolower.
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    bool same = name.size() == label.size() &&
                std::equal(name.begin(), name.end(), label.begin(), [&](char a, char b) { return lower(a) == lower(b); });
    if (same) {
      combo.key_code = k.code;
      return combo;
    }
  }
  return std::nullopt;
}

// A code with no name is written as "key N": command with code 122 gives "⌘key 122".
std::string key_label(KeyCombo combo) {
  std::string out;
  for (const ModifierName& m : modifier_names)
    if (combo.modifiers & m.bit) out += m.symbol;
  for (const KeyName& k : key_names)
    if (k.code == combo.key_code) return out + k.name;
  return out + "key " + std::to_string(combo.key_code);
}

// In registration order.
std::vector<KeyCombo> registered_hotkeys() {
  std::vector<KeyCombo> out;
  for (auto& h : carbon().hot_keys) out.push_back(h->combo);
  return out;
}

// Counts every installed handler, including those not listening for hot keys.
int hotkey_handlers() { return static_cast<int>(carbon().handlers.size()); }

// Can be called from any thread; it only queues the press. It answers false just for labels
// key_combo cannot read. Unregistered combos are queued too and reported when delivered.
bool press_hotkey(std::string_view label) {
  auto combo = key_combo(label);
  if (!combo) return false;
  std::lock_guard lock(carbon().presses_mutex);
  carbon().presses.push_back(*combo);
  return true;
}

// The lock is held only while taking one press. So presses queued while a handler runs are
// delivered in this same call. Answers the number of handler calls, not of presses.
int deliver_hotkey_presses() {
  if (pthread_main_np() != 1) fail("hot-key events are delivered on the main thread only");
  int delivered = 0;
  for (;;) {
    KeyCombo combo;
    {
      std::lock_guard lock(carbon().presses_mutex);
      if (carbon().presses.empty()) break;
      combo = carbon().presses.front();
      carbon().presses.pop_front();
    }
    note_input();  // a key pressed, whoever takes it
    auto& keys = carbon().hot_keys;
    // At most one record can match, since RegisterEventHotKey refuses a combo that is already
    // held.
    auto key = std::find_if(keys.begin(), keys.end(), [&](auto& h) { return h->combo == combo; });
    if (key == keys.end()) {
      note("hot key " + key_label(combo) + " pressed: not registered by the program");
      continue;
    }
    note("hot key " + key_label(combo) + " pressed");
    HotKeyEvent event{kEventClassKeyboard, kEventHotKeyPressed, (*key)->hot_key_id};
    // A copy: a handler may install or remove handlers while it runs.
    std::vector<Handler> handlers = carbon().handlers;
    // Newest handler first. Any status other than eventNotHandledErr, noErr or an error alike,
    // stops the press from reaching older handlers.
    for (const Handler& h : handlers) {
      if (!listens_for_hot_keys(h)) continue;
      OSStatus status;
      {
        Pool pool;  // each press is an event of its own
        // No call reference is passed; the handler gets nullptr for it.
        status = h.proc(nullptr, reinterpret_cast<EventRef>(&event), h.user_data);
      }
      ++delivered;
      if (status != eventNotHandledErr) break;
    }
  }
  return delivered;
}

// Drops handlers, registrations and queued presses. Only the press queue is locked, since it is
// the one part touched from other threads.
void reset_carbon() {
  carbon().handlers.clear();
  carbon().hot_keys.clear();
  std::lock_guard lock(carbon().presses_mutex);
  carbon().presses.clear();
}

}  // namespace macsim

using namespace macsim;

// The same address on every call, which the functions below compare against.
extern "C" EventTargetRef GetApplicationEventTarget(void) { return application_target(); }

extern "C" OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount count,
                                        const EventTypeSpec* types, void* user_data, EventHandlerRef* out_ref) {
  if (target != application_target()) fail("InstallEventHandler: not the application event target");
  if (!handler) fail("InstallEventHandler: no handler");
  if (count == 0 || !types) fail("InstallEventHandler: no event types");
  if (pthread_main_np() != 1) fail("InstallEventHandler off the main thread");
  // A status the desk sets makes installation fail with that status, installing nothing.
  if (desk().handler_install_status != noErr) return desk().handler_install_status;
  Handler h{handler, std::vector<EventTypeSpec>(types, types + count), user_data};
  // Put in front to keep the newest-first order used at delivery.
  carbon().handlers.insert(carbon().handlers.begin(), std::move(h));
  // The reference is the handler count after insertion: the first install gets 1, the second 2.
  if (out_ref) *out_ref = reinterpret_cast<EventHandlerRef>(carbon().handlers.size());
  log_call("hot-key handler installed");
  return noErr;
}

extern "C" OSStatus RegisterEventHotKey(UInt32 key_code, UInt32 modifiers, EventHotKeyID hot_key_id,
                                        EventTargetRef target, OptionBits options, EventHotKeyRef* out_ref) {
  if (target != application_target()) fail("RegisterEventHotKey: not the application event target");
  if (!out_ref) fail("RegisterEventHotKey: no place for the reference");
  if (modifiers & ~known_modifiers) fail("RegisterEventHotKey: unknown modifier bits");
  if (options != 0) fail("RegisterEventHotKey: options are not simulated");
  if (pthread_main_np() != 1) fail("RegisterEventHotKey off the main thread");
  *out_ref = nullptr;
  KeyCombo combo{key_code, modifiers};
  // A desk-set failure returns before anything is recorded, with *out_ref left null.
  if (desk().hotkey_register_status != noErr) return desk().hotkey_register_status;
  auto& taken = desk().hotkeys_taken;
  // A combo the desk lists as taken, or one already registered here, answers eventHotKeyExistsErr.
  bool held = std::find(taken.begin(), taken.end(), combo) != taken.end();
  for (auto& h : carbon().hot_keys) held = held || h->combo == combo;
  if (held) return eventHotKeyExistsErr;
  // unique_ptr keeps each record at a fixed address while the vector grows, so the reference stays
  // valid until it is unregistered.
  carbon().hot_keys.push_back(std::make_unique<HotKey>(HotKey{combo, hot_key_id}));
  *out_ref = reinterpret_cast<EventHotKeyRef>(carbon().hot_keys.back().get());
  log_call("hot key registered");
  note("hot key " + key_label(combo) + " registered");
  return noErr;
}

extern "C" OSStatus UnregisterEventHotKey(EventHotKeyRef ref) {
  if (pthread_main_np() != 1) fail("UnregisterEventHotKey off the main thread");
  auto& keys = carbon().hot_keys;
  // Matched by record address, the same value RegisterEventHotKey handed out.
  auto it = std::find_if(keys.begin(), keys.end(),
                         [&](auto& h) { return reinterpret_cast<EventHotKeyRef>(h.get()) == ref; });
  // Carbon answers an error; a reference that is not (or no longer) registered is a bug here.
  if (it == keys.end()) fail("UnregisterEventHotKey: the reference is not registered");
  note("hot key " + key_label((*it)->combo) + " unregistered");
  // Erasing destroys the record, so the reference matches nothing afterwards.
  keys.erase(it);
  log_call("hot key unregistered");
  return noErr;
}
