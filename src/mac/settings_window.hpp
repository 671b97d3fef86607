// The settings window: made once, its page reloaded with the stored values at every opening, and
// the page's "drag", "close" and "set:{id}:{value}" messages.
#pragma once

#include <string_view>

#include "objc.hpp"

namespace nk {

// NKSettingsBridge, registered once, when the first settings window is made.
inline objc::ClassSlot SETTINGS_BRIDGE_CLASS;
void register_settings_bridge_class();

void show_settings_window();

// The page's message; anything unknown or invalid is ignored without a save or a refresh.
void handle_settings_message(std::string_view text);

}  // namespace nk
