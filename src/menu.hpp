// The status menu as a plain value, the menu's setting switches, and the texts other views reuse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "data.hpp"

namespace nk {

struct App;

// What choosing an entry does; the shell maps each to a menu tag.
enum class MenuAction : std::uint8_t {
  toggle = 0,
  reset = 1,
  skip = 2,
  stats = 3,
  settings = 4,
  hotkey = 5,     // arg: the Hotkey value
  sound = 6,
  autostart = 7,
  kwint = 8,      // arg: the Kwint value
  disc = 9,
  updates = 10,
  quit = 11,
  none = 255,     // an inert line
};

enum class MenuItemKind : std::uint8_t { item, separator, submenu };

// One entry: an action item, a separator, or a submenu (title and items; always enabled).
struct MenuItem {
  MenuItemKind kind = MenuItemKind::item;
  bool enabled = true;
  bool checked = false;
  bool show_hotkey = false;  // show the global shortcut as this entry's key equivalent
  MenuAction action = MenuAction::none;
  std::uint8_t arg = 0;
  std::string key;           // one character or empty
  std::string title;
  std::vector<MenuItem> items;  // a submenu's entries
};

// The shortcut choices in menu order: ⌃⌥P, ⌥⌘P, ⌃⌥⌘P, ⌃⌥Space, off.
inline constexpr std::array<Hotkey, 5> hotkey_menu_order = {Hotkey::ctrl_opt_p, Hotkey::opt_cmd_p, Hotkey::ctrl_opt_cmd_p,
                                                            Hotkey::ctrl_opt_space, Hotkey::off};

struct MenuModel {
  std::vector<MenuItem> items;
  Hotkey hotkey = Hotkey::ctrl_opt_p;
};

enum class UpdateOfferKind : std::uint8_t { unavailable, check, install };

struct UpdateOffer {
  UpdateOfferKind kind = UpdateOfferKind::unavailable;
  std::string version;  // the offered version's display text, for install
};

// How the last hot-key registration went.
enum class HotkeyStatus : std::uint8_t { ok = 0, taken = 1, failed = 2 };

// What the shell adds to the state for building the menu.
struct MenuContext {
  UpdateOffer update;
  std::string login_title;
  bool login_enabled = false;
  HotkeyStatus hotkey_status = HotkeyStatus::ok;
};

// The model for the local date of `now`; with no day counted while the wall clock was never read.
MenuModel build_menu_model(const App& app, const MenuContext& context, double now);
// The same on the state in APP at the `now` it last followed; nothing without a state.
std::optional<MenuModel> build_menu_model(const MenuContext& context);

// Applies the hot-key (5), sound (6), material (8) and disc (9) switches and saves. Any other code,
// or a choice value outside its enumeration, changes nothing and does not save. True when saved.
bool apply_menu_setting(App& app, std::uint8_t code, std::uint8_t value, ClockReading clock);
// The same on the state in APP; nothing without a state.
void apply_menu_setting(std::uint8_t code, std::uint8_t value, ClockReading clock);

// нувелар, нувелара or нувеларов, by the Russian plural of n.
std::string_view unit_word(std::uint64_t n);
// "45 мин", "1 ч", "1 ч 05 мин".
std::string duration_text(std::uint32_t minutes);

// "⌃⌥P", ... and "выключено" for off.
std::string_view hotkey_label(Hotkey hotkey);
// "Прозрачное", "Слегка матовое", "Матовое".
std::string_view kwint_title(Kwint kwint);
// "Пн" to "Вс".
std::string_view weekday_abbrev(Date date);

}  // namespace nk
