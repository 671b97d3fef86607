#include "stats_window.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "app.hpp"
#include "clock.hpp"
#include "messages.hpp"
#include "pages.hpp"
#include "probe.hpp"
#include "report.hpp"
#include "system.hpp"
#include "tick.hpp"
#include "web_window.hpp"

extern char** environ;

namespace nk {
namespace {

constexpr const char* open_program = "/usr/bin/open";
constexpr const char* privacy_pane = "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

std::string current_report() {
  MacProbe probe;
  return build_stats_report_json(probe);
}

void on_message(id, SEL, id, id message) {
  if (auto text = message_text(message)) handle_stats_message(*text);
}

void define_stats_bridge() {
  objc::ClassBuilder("NKStatsBridge", "NSObject")
      .protocol("NSObject")
      .protocol("WKScriptMessageHandler")
      .method("userContentController:didReceiveScriptMessage:", on_message)
      .register_into(STATS_BRIDGE_CLASS);
}

}  // namespace

void register_stats_bridge_class() { objc::ensure_class(STATS_BRIDGE_CLASS, define_stats_bridge); }

void show_stats_window() {
  const std::string report = current_report();
  std::optional<WebWindow> previous;
  {
    auto slot = STATS_SLOT.borrow_mut();
    previous = std::exchange(*slot, std::nullopt);
  }
  std::optional<CGRect> previous_frame;
  if (previous) {
    previous_frame = objc::send<CGRect>(previous->window.get(), "frame");
    objc::send(previous->window.get(), "orderOut:", static_cast<id>(nullptr));
    previous.reset();  // the old window is destroyed, never reused
  }
  register_stats_bridge_class();
  objc::Owned bridge = objc::make_instance(STATS_BRIDGE_CLASS, define_stats_bridge, "init");
  MadeWebWindow made = make_web_window("Статистика", CGSize{760, 660}, CGSize{620, 520}, bridge.get());
  if (previous_frame) objc::send(made.window.get(), "setFrame:display:", *previous_frame, BOOL(NO));

  const std::string page = page_with_data(pages::stats_html(), report);
  objc::send<id>(made.web_view.get(), "loadHTMLString:baseURL:", objc::ns_string(page).get(), static_cast<id>(nullptr));
  show_window_in_front(made.window.get());
  {
    auto slot = STATS_SLOT.borrow_mut();
    *slot = WebWindow{std::move(made.window), std::move(made.web_view), std::move(bridge)};
  }
  // The date the report was made for, of the instant the state followed last: a tick on another
  // date pushes a new one.
  std::optional<Date> shown_day;
  {
    auto app = APP.borrow();
    if (*app) shown_day = followed_date(**app);
  }
  {
    auto last = LAST_DAY.borrow_mut();
    *last = shown_day;
  }
  bring_program_forward();
}

void handle_stats_message(std::string_view text) {
  if (text == "close") {
    auto slot = STATS_SLOT.borrow();
    if (*slot) objc::send((*slot)->window.get(), "orderOut:", static_cast<id>(nullptr));
  } else if (text == "screen") {
    open_screen_capture_settings();
    refresh_stats_window();
  } else if (text == "refresh") {
    refresh_stats_window();
  } else if (text == "drag") {
    drag_window(current_stats_window());
  } else if (text == "zoom") {
    objc::Owned window = current_stats_window();
    if (window) objc::send(window.get(), "performZoom:", static_cast<id>(nullptr));
  }
}

void refresh_stats_window() {
  const std::string report = current_report();
  auto slot = STATS_SLOT.borrow();
  if (!*slot || !objc::send<BOOL>((*slot)->window.get(), "isVisible")) return;
  const std::string script = "window.update && window.update(" + report + ");";
  objc::send((*slot)->web_view.get(), "evaluateJavaScript:completionHandler:", objc::ns_string(script).get(),
             static_cast<id>(nullptr));
}

void open_screen_capture_settings() {
  CGRequestScreenCaptureAccess();
  char* argv[] = {const_cast<char*>(open_program), const_cast<char*>(privacy_pane), nullptr};
  pid_t pid = 0;
  // Standard streams are inherited; nobody waits on the main thread.
  const int rc = spawn_process(&pid, open_program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    say(std::string("cannot open System Settings: ") + std::strerror(rc));
    return;
  }
  // Reaped in the background, so no zombie is left behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace nk
