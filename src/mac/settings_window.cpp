#include "settings_window.hpp"

#include "app.hpp"
#include "clock.hpp"
#include "engine.hpp"
#include "pages.hpp"
#include "settings.hpp"
#include "settings_message.hpp"
#include "status_item.hpp"
#include "wall_and_steady.hpp"
#include "web_window.hpp"

namespace nk {
namespace {

void on_message(id, SEL, id, id message) {
  if (auto text = message_text(message)) handle_settings_message(*text);
}

void define_settings_bridge() {
  objc::ClassBuilder("NKSettingsBridge", "NSObject")
      .protocol("NSObject")
      .protocol("WKScriptMessageHandler")
      .method("userContentController:didReceiveScriptMessage:", on_message)
      .register_into(SETTINGS_BRIDGE_CLASS);
}

}  // namespace

void register_settings_bridge_class() { objc::ensure_class(SETTINGS_BRIDGE_CLASS, define_settings_bridge); }

void show_settings_window() {
  std::string data = "null";
  {
    auto app = APP.borrow();
    if (*app) data = settings_page_json(**app);
  }
  {
    auto slot = SETTINGS_SLOT.borrow_mut();
    if (!*slot) {
      register_settings_bridge_class();
      objc::Owned bridge = objc::make_instance(SETTINGS_BRIDGE_CLASS, define_settings_bridge, "init");
      MadeWebWindow made = make_web_window("Настройки", CGSize{460, 720}, std::nullopt, bridge.get());
      *slot = WebWindow{std::move(made.window), std::move(made.web_view), std::move(bridge)};
    }
    const std::string page = page_with_data(pages::settings_html(), data);
    objc::send<id>((*slot)->web_view.get(), "loadHTMLString:baseURL:", objc::ns_string(page).get(),
                   static_cast<id>(nullptr));
    show_window_in_front((*slot)->window.get());
  }
  bring_program_forward();
}

void handle_settings_message(std::string_view text) {
  if (text == "drag") {
    drag_window(current_settings_window());
    return;
  }
  if (text == "close") {
    objc::Owned window = current_settings_window();
    if (window) objc::send(window.get(), "orderOut:", static_cast<id>(nullptr));
    return;
  }
  const auto request = parse_set_message(text);
  if (!request) return;
  {
    auto app = APP.borrow_mut();
    if (*app) apply_setting(**app, *request, read_clocks());
  }
  refresh_status_item();
}

}  // namespace nk
