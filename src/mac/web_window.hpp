// What the statistics and settings windows share: the window with its web view and bridge, the two
// slots, the factory, the native drag and the page text with its data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cell.hpp"
#include "objc.hpp"

namespace nk {

// The three objects of one page window, created and released together.
struct WebWindow {
  objc::Owned window;
  objc::Owned web_view;
  objc::Owned bridge;  // the "nk" script-message handler
};

// Empty until the first opening. The statistics slot gets a new window at every opening; the
// settings slot is filled once.
inline MainCell<std::optional<WebWindow>> STATS_SLOT{"STATS_SLOT"};
inline MainCell<std::optional<WebWindow>> SETTINGS_SLOT{"SETTINGS_SLOT"};

struct MadeWebWindow {
  objc::Owned window;
  objc::Owned web_view;
};

// A title-less translucent window whose web view fills it and posts to `handler` under "nk";
// resizable only with a minimum size. Centred, not yet shown.
MadeWebWindow make_web_window(std::string_view title, CGSize content, std::optional<CGSize> min_size, id handler);

// Starts a native drag of the window while the left button is down and the current event is a left
// press or drag; otherwise nothing. Takes over the reference (which may be empty).
void drag_window(objc::Owned window);

// Shows the window as the program's key window, in front of the frontmost program's windows even
// when the system leaves this program inactive.
void show_window_in_front(id window);

// The window in the slot with a reference of its own, or empty.
objc::Owned current_stats_window();
objc::Owned current_settings_window();

// The page with every "__DATA__" replaced by the data, unchanged.
std::string page_with_data(std::string_view page, std::string_view data);

// The UTF-8 text of a script message's body; nothing when the body is not a string or holds a NUL,
// which no message does.
std::optional<std::string> message_text(id message);

}  // namespace nk
