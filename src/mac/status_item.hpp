// The status item, its refresh, the realisation of the menu model as menus, and menu commands.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "menu.hpp"
#include "objc.hpp"

namespace nk {

// The variable-length status item with its button's font and an empty menu whose delegate is
// the application delegate.
objc::Owned create_status_item(id delegate);

// Brings the status item's symbol and title, and the disc view, up to date with the state.
void refresh_status_item();

// The symbol and the title the status item shows for a state.
struct StatusLook {
  const char* symbol;
  std::string title;
};
StatusLook status_look(Phase phase, Run run, bool show_disc, std::string_view remaining);

// menuNeedsUpdate: empties the menu and fills it anew.
void on_menu_needs_update(id menu, id delegate);
// Gathers the menu context, builds the model and fills the menu; an empty menu without a state.
void build_app_menu(id menu, id target);
void populate_menu(id menu, const std::vector<MenuItem>& items, Hotkey hotkey, id target);
// A new menu item the caller owns; with an action it sends menuCommand: to the target.
objc::Owned make_menu_item(std::string_view title, bool has_action, std::string_view key, id target);

// The menu-item tag of an action and its argument; 0 for none.
long menu_tag(MenuAction action, std::uint8_t arg);

// The global shortcut as a key equivalent: key text and modifier mask; nothing for off.
struct KeyEquivalent {
  const char* key;
  unsigned long modifiers;
};
std::optional<KeyEquivalent> hotkey_key_equivalent(Hotkey hotkey);

// menuCommand: with the chosen item.
void menu_command(id sender);
void run_menu_command(long tag);

}  // namespace nk
