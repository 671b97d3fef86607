/*
 * Builds the page windows and the helpers around them. make_web_window stacks a WKWebView on a
 * translucent NSVisualEffectView inside a title-less NSWindow, and registers the caller's handler
 * for script messages named "nk". The header's slots hold such windows, and current_stats_window
 * and current_settings_window lend out an extra reference to whatever window a slot holds.
 * page_with_data fills a page template before it is loaded. message_text turns an incoming script
 * message into text, and rejects bodies that are not strings or that have a NUL inside.
 * drag_window and show_window_in_front act on a window that already exists.
 */
#include "web_window.hpp"

#include "nk/appkit_values.hpp"

namespace nk {
namespace {

// Both the backdrop and the web view use this mask, so they follow the window as it resizes.
constexpr NSUInteger width_and_height_sizable = NSViewWidthSizable | NSViewHeightSizable;
// pressedMouseButtons has bit 0 for the left button; AppKit has no name for it.
constexpr NSUInteger left_button = 1ul << 0;

// Made once per process and never released: the windows of any later opening reuse them.
id constant_string(const objc::Owned*& slot, std::string_view text) {
  // The slot is a function-local static pointer passed by reference, so the NSString is built on
  // the first call and returned unchanged on every later call.
  if (!slot) slot = new objc::Owned(objc::ns_string(text));
  return slot->get();
}

// UTF-16 code units of well-formed UTF-8 text, as NSString counts its length.
unsigned long utf16_length(std::string_view utf8) {
  // Continuation bytes (10xxxxxx) add nothing. A lead byte of 0xF0 or more starts a four-byte
  // sequence, which NSString stores as a surrogate pair. For example, "é😀" (C3 A9 F0 9F 98 80)
  // counts 1 + 2 = 3, which matches NSString's length of 3.
  unsigned long units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

objc::Owned current_window(MainCell<std::optional<WebWindow>>& slot) {
  // The borrow lasts only for this call. The retained reference keeps the window alive even if the
  // slot is replaced later.
  auto held = slot.borrow();
  if (!*held) return {};
  return objc::Owned::retain((*held)->window.get());
}

}  // namespace

MadeWebWindow make_web_window(std::string_view title, CGSize content, std::optional<CGSize> min_size, id handler) {
  static const objc::Owned* handler_name = nullptr;
  static const objc::Owned* draws_background = nullptr;
  // The frame starts at the origin because the window is centred later, after its content is in
  // place.
  const CGRect frame{{0, 0}, content};

  NSUInteger style = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
                     NSWindowStyleMaskFullSizeContentView;
  // Only a window given a minimum size can be resized by the user.
  if (min_size) style |= NSWindowStyleMaskResizable;
  // alloc/init returns an owned reference, hence adopt rather than retain.
  objc::Owned window = objc::Owned::adopt(objc::require(
      objc::send<id>(objc::alloc("NSWindow"), "initWithContentRect:styleMask:backing:defer:", frame, style,
                     NSBackingStoreBuffered, BOOL(NO)),
      "NSWindow initWithContentRect:styleMask:backing:defer:"));
  id w = window.get();
  // Closing only hides the window; the slot's reference keeps it.
  objc::send(w, "setReleasedWhenClosed:", BOOL(NO));
  objc::send(w, "setTitle:", objc::ns_string(title).get());
  objc::send(w, "setTitlebarAppearsTransparent:", BOOL(YES));
  objc::send(w, "setTitleVisibility:", NSWindowTitleHidden);
  objc::send(w, "setMovableByWindowBackground:", BOOL(YES));
  if (min_size) objc::send(w, "setMinSize:", *min_size);

  objc::Owned backdrop = objc::Owned::adopt(objc::require(
      objc::send<id>(objc::alloc("NSVisualEffectView"), "initWithFrame:", frame), "NSVisualEffectView initWithFrame:"));
  objc::send(backdrop.get(), "setMaterial:", NSVisualEffectMaterialUnderWindowBackground);
  objc::send(backdrop.get(), "setBlendingMode:", NSVisualEffectBlendingModeBehindWindow);
  objc::send(backdrop.get(), "setState:", NSVisualEffectStateActive);
  objc::send(backdrop.get(), "setAutoresizingMask:", width_and_height_sizable);

  objc::Owned configuration = objc::Owned::adopt(
      objc::require(objc::send<id>(objc::cls("WKWebViewConfiguration"), "new"), "WKWebViewConfiguration new"));
  // The content controller comes from a getter, so it is used without taking ownership.
  id controller = objc::require(objc::send<id>(configuration.get(), "userContentController"),
                                "WKWebViewConfiguration userContentController");
  // The page posts to the handler under the name "nk".
  objc::send(controller, "addScriptMessageHandler:name:", handler, constant_string(handler_name, "nk"));

  objc::Owned web_view = objc::Owned::adopt(
      objc::require(objc::send<id>(objc::alloc("WKWebView"), "initWithFrame:configuration:", frame, configuration.get()),
                    "WKWebView initWithFrame:configuration:"));
  objc::send(web_view.get(), "setAutoresizingMask:", width_and_height_sizable);
  // Transparent page background: the backdrop shows through.
  objc::send(web_view.get(), "setValue:forKey:", objc::send<id>(objc::cls("NSNumber"), "numberWithBool:", BOOL(NO)),
             constant_string(draws_background, "drawsBackground"));

  // The web view goes inside the backdrop, and the backdrop becomes the content view, so the page
  // draws over the translucent material.
  objc::send(backdrop.get(), "addSubview:", web_view.get());
  objc::send(w, "setContentView:", backdrop.get());
  objc::send(w, "center");
  return {std::move(window), std::move(web_view)};
}

void drag_window(objc::Owned window) {
  // The live button state is checked first, so a press that has already been released starts no
  // drag. The window reference is released when the function returns.
  const auto buttons = objc::send<NSUInteger>(objc::cls("NSEvent"), "pressedMouseButtons");
  if ((buttons & left_button) == 0) return;
  id app = objc::require(objc::send<id>(objc::cls("NSApplication"), "sharedApplication"),
                         "NSApplication sharedApplication");
  id event = objc::send<id>(app, "currentEvent");
  // Without a current event or a window there is nothing to drag.
  if (!event || !window) return;
  const auto type = objc::send<NSUInteger>(event, "type");
  if (type != NSEventTypeLeftMouseDown && type != NSEventTypeLeftMouseDragged) return;
  objc::send(window.get(), "performWindowDragWithEvent:", event);
}

void show_window_in_front(id window) {
  objc::send(window, "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  // A program that is not active orders a window in behind the frontmost program's.
  objc::send(window, "orderFrontRegardless");
}

objc::Owned current_stats_window() { return current_window(STATS_SLOT); }
objc::Owned current_settings_window() { return current_window(SETTINGS_SLOT); }

// Scanning resumes after the inserted data, so data that itself contains "__DATA__" is not
// expanded again. For example, page "a__DATA__b__DATA__" with data "X" gives "aXbX". The
// reservation is only a lower-bound estimate.
std::string page_with_data(std::string_view page, std::string_view data) {
  constexpr std::string_view placeholder = "__DATA__";
  std::string out;
  out.reserve(page.size() + data.size());
  for (std::size_t at = 0;;) {
    const std::size_t found = page.find(placeholder, at);
    if (found == std::string_view::npos) {
      out += page.substr(at);
      return out;
    }
    out += page.substr(at, found - at);
    out += data;
    at = found + placeholder.size();
  }
}

std::optional<std::string> message_text(id message) {
  id body = objc::send<id>(message, "body");
  if (!objc::is_kind_of(body, "NSString")) return std::nullopt;
  std::string text = objc::to_utf8(body);
  // The UTF-8 text ends at a NUL; a string that goes on past one is none of the messages.
  if (objc::send<unsigned long>(body, "length") != utf16_length(text)) return std::nullopt;
  return text;
}

}  // namespace nk
