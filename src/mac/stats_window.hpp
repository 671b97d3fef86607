// The statistics window: opened anew at every opening, its page's five messages, and the push of a
// fresh report into a visible page.
#pragma once

#include <string_view>

#include "objc.hpp"

namespace nk {

// NKStatsBridge, registered once.
inline objc::ClassSlot STATS_BRIDGE_CLASS;
void register_stats_bridge_class();

// A new window, web view and bridge with a fresh report; a previous window is destroyed and its
// frame kept.
void show_stats_window();

// The page's message: "close", "screen", "refresh", "drag" or "zoom"; any other text is ignored.
void handle_stats_message(std::string_view text);

// Builds a report and, when the window is visible, hands it to the page.
void refresh_stats_window();

// Asks for screen-recording access and opens its privacy pane with /usr/bin/open, not waited for.
void open_screen_capture_settings();

}  // namespace nk
