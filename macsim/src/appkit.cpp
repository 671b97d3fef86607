// AppKit without a screen: NSApplication, the status bar and its items, fonts, images, screens,
// the workspace and its running applications.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "foundation.hpp"
#include "state.hpp"
#include "views.hpp"

namespace macsim {
namespace {

// Holds its own copy of a desk screen, so an NSScreen keeps the frames it was made with even if a
// test changes desk().screens afterwards.
struct ScreenBody : Body {
  Screen screen;
};
// Holds a copy of the running application's pid and optional name, taken when frontmostApplication
// made the object.
struct RunningAppBody : Body {
  RunningApp app;
};

// Makes the application object on the first call and keeps it in sim().app, so later calls answer
// the same object.
id app_shared(id, SEL) {
  if (!sim().app) sim().app.adopt(make("NSApplication", nullptr));
  return sim().app.get();
}
// Records the policy on the desk for tests to read and always answers YES, whatever the value.
BOOL app_set_policy(id, SEL, long policy) {
  desk().activation_policy = policy;
  return YES;
}
// The delegate goes into the same slot that delegate, run, terminate: and application_delegate
// read.
void app_set_delegate(id, SEL, id delegate) { sim().delegate = delegate; }
id app_delegate(id, SEL) { return sim().delegate; }
// Turns the transcript on unless run_returns is set, sends applicationDidFinishLaunching: if the
// delegate has it, then either returns at once for a test or enters the application loop.
void app_run(id, SEL) {
  if (!desk().run_returns) set_transcript(true);
  id delegate = sim().delegate;
  if (responds(delegate, "applicationDidFinishLaunching:")) {
    Pool pool;
    // The nil sender is cast to id so the message's argument has the object type.
    msg(delegate, "applicationDidFinishLaunching:", static_cast<id>(nullptr));
  }
  // With run_returns set, the transcript and the application loop are both left alone, and control
  // goes back to the test.
  if (desk().run_returns) return;
  run_application_loop();
}
// Counts and notes the request, lets the delegate answer applicationWillTerminate:, and ends the
// process with status 0 only when terminate_exits is set; otherwise it returns and the program
// keeps running.
void app_terminate(id, SEL, id) {
  ++desk().terminations;
  note("terminate");
  id delegate = sim().delegate;
  if (responds(delegate, "applicationWillTerminate:"))
    msg(delegate, "applicationWillTerminate:", static_cast<id>(nullptr));
  if (desk().terminate_exits) {
    note("process ends");
    set_transcript(false);  // what exit releases is not shown
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
  }
}
// Marks the program active, then brings its key window forward, recording the activation both in
// desk().calls and in the transcript.
void activate_app() {
  sim().active = true;
  key_window_comes_forward();
  log_call("application activated");
  note("application activated");
}
// Only records the refusal; sim().active and the windows are left unchanged.
void decline_activation(const std::string& call) {
  log_call("activation declined: " + call);
  note("activation declined: " + call);
}
// Asked not to push ahead of the frontmost program (NO), the program activates only when no other
// program is in front; with YES it activates at once, on every macOS that has the call.
void app_activate_ignoring(id, SEL, BOOL ignoring) {
  // For example, activateIgnoringOtherApps: NO while another program is frontmost is declined; the
  // same call with YES activates at once.
  if (!ignoring && another_program_frontmost()) {
    decline_activation("activateIgnoringOtherApps: NO");
    return;
  }
  activate_app();
}
// macOS 14 and later. Activation there is cooperative, as activateIgnoringOtherApps: NO: the system
// declines it for a menu-bar program whose window opens from its status menu while another program
// is frontmost. Stricter here: declined whenever another program is frontmost, whatever the policy.
void app_activate(id self, SEL) {
  // Below macOS 14 the selector is treated as unknown, e.g. with macos_major 13: "unrecognized
  // selector activate sent to an instance of NSApplication (macOS 13)".
  if (desk().macos_major < 14)
    fail(std::string("unrecognized selector activate sent to an instance of ") + object_getClassName(self) +
         " (macOS " + std::to_string(desk().macos_major) + ")");
  if (another_program_frontmost()) {
    decline_activation("activate");
    return;
  }
  activate_app();
}
// Answers as the imitated macOS: activate exists from macOS 14.
BOOL app_responds(id self, SEL, SEL selector) {
  // Hides activate from a caller that asks first, matching the failure above; every other selector
  // is answered from the class's own methods.
  if (sel_isEqual(selector, sel_registerName("activate")) && desk().macos_major < 14) return NO;
  return class_respondsToSelector(object_getClass(self), selector);
}
// Answers whatever event sim().current_event holds, which pointer input sets while it delivers an
// event.
id app_current_event(id, SEL) { return sim().current_event; }

// A function-local static: the bar is made once, on the first call, and every call answers that
// same object.
id bar_system(id, SEL) {
  static id bar = make("NSStatusBar", nullptr);
  return bar;
}
// Each item gets its own button. Appending it to status_items makes the first item ever made the
// one that the status_* functions below read.
id bar_item(id, SEL, double length) {
  auto* b = new StatusItemBody;
  b->length = length;
  b->button.adopt(make("NSStatusBarButton", new ButtonBody));
  id item = make("NSStatusItem", b);
  log_call("status item made");
  sim().status_items.push_back(item);
  return autorelease(item);
}
// The item leaves the menu bar when its last owner lets go of it.
void item_dealloc(id self, SEL) {
  auto& items = sim().status_items;
  if (!items.empty() && items.front() == self) note("status item: removed");
  std::erase(items, self);
  dealloc_base(self);
}

id item_button(id self, SEL) { return body_of<StatusItemBody>(self)->button.get(); }
void item_set_menu(id self, SEL, id menu) { body_of<StatusItemBody>(self)->menu.set(menu); }
id item_menu(id self, SEL) { return body_of<StatusItemBody>(self)->menu.get(); }

// A change shows once the title is set too, as every refresh sets the image and then the title.
void announce_status(ButtonBody* b) {
  std::string line = "status item: [" + (b->image.empty() ? std::string("no image") : b->image) + "]";
  if (b->title) line += " \"" + *b->title + "\"";
  if (line == b->shown) return;
  b->shown = line;
  ++desk().status_changes;
  note(line);
  if (desk().watch) desk().watch(line);
}

void button_set_font(id self, SEL, id font) {
  // When the font has no body, the recorded description is empty.
  auto* f = body_of<FontBody>(font);
  body_of<ButtonBody>(self)->font = f ? f->description : "";
}
void button_set_image_position(id self, SEL, unsigned long position) {
  body_of<ButtonBody>(self)->image_position = static_cast<long>(position);
}
// Keeps the image object for the image getter, and copies the symbol name and template flag as
// they are now. With no image body, both are cleared.
void button_set_image(id self, SEL, id image) {
  auto* b = body_of<ButtonBody>(self);
  auto* img = body_of<ImageBody>(image);
  b->image_obj.set(image);
  b->image = img ? img->symbol : "";
  b->image_template = img && img->is_template;
}
id button_image(id self, SEL) { return body_of<ButtonBody>(self)->image_obj.get(); }
// The title is not optional in AppKit: a nil one stops the program rather than showing nothing.
void button_set_title(id self, SEL, id title) {
  if (!title) fail("-[NSStatusBarButton setTitle:]: nil title");
  auto* b = body_of<ButtonBody>(self);
  // Counted before the comparison in announce_status, so setting an unchanged title raises
  // title_sets but not status_changes.
  ++desk().title_sets;
  // Logged only while no title has been set, so desk().calls shows the first title once.
  if (!b->title) log_call("status item title set");
  std::string t = utf8(title);
  b->title = t;
  announce_status(b);
}
id button_title(id self, SEL) { return ns_string(body_of<ButtonBody>(self)->title.value_or("")); }

id font_monospaced_digit(id, SEL, double size, double weight) {
  char text[64];
  // %g drops trailing zeros: size 13 and weight 0 give "monospaced-digit 13 0".
  std::snprintf(text, sizeof text, "monospaced-digit %g %g", size, weight);
  auto* b = new FontBody;
  b->description = text;
  b->size = size;
  b->weight = weight;
  return autorelease(make("NSFont", b));
}

// Symbols listed in desk().missing_symbols answer nil, as an absent SF Symbol would. The
// accessibility description is ignored.
id image_symbol(id, SEL, id name, id) {
  std::string symbol = utf8(name);
  if (desk().missing_symbols.count(symbol)) return nullptr;
  auto* b = new ImageBody;
  b->symbol = symbol;
  return autorelease(make("NSImage", b));
}
void image_set_template(id self, SEL, BOOL on) {
  body_of<ImageBody>(self)->is_template = on;
  // The button shows the flag it had when the image was set; AppKit reads it live, so refresh.
  for (auto& item : sim().status_items) {
    auto* b = body_of<ButtonBody>(body_of<StatusItemBody>(item)->button.get());
    if (b->image_obj.get() == self) b->image_template = on;
  }
}
BOOL image_is_template(id self, SEL) { return body_of<ImageBody>(self)->is_template; }

id make_screen(const Screen& s) {
  auto* b = new ScreenBody;
  b->screen = s;
  return autorelease(make("NSScreen", b));
}
// Makes fresh NSScreen objects on each call, in the desk's order, and logs the read in
// desk().calls.
id screen_all(id, SEL) {
  log_call("screens read");
  std::vector<id> list;
  for (auto& s : desk().screens) list.push_back(make_screen(s));
  return autorelease(make_array(list));
}
id screen_main(id, SEL) {
  // With no screens on the desk there is no main screen; otherwise the first desk screen is copied
  // into a new object.
  if (desk().screens.empty()) return nullptr;
  return make_screen(desk().screens.front());
}
CGRect screen_frame(id self, SEL) { return body_of<ScreenBody>(self)->screen.frame; }
CGRect screen_visible(id self, SEL) { return body_of<ScreenBody>(self)->screen.visible; }

id workspace_shared(id, SEL) {
  static id ws = make("NSWorkspace", nullptr);
  return ws;
}
// Active, this program is the frontmost one.
id workspace_front(id, SEL) {
  // Nil only when the program is inactive and no other program is set as frontmost.
  if (!sim().active && !desk().frontmost) return nullptr;
  auto* b = new RunningAppBody;
  // While active, the program's own pid is answered, with no name; otherwise a copy of the desk's
  // frontmost program.
  b->app = sim().active ? RunningApp{getpid(), std::nullopt} : *desk().frontmost;
  return autorelease(make("NSRunningApplication", b));
}
// The stored 64-bit pid is narrowed to int on the way out.
int running_pid(id self, SEL) { return static_cast<int>(body_of<RunningAppBody>(self)->app.pid); }
id running_name(id self, SEL) {
  auto& name = body_of<RunningAppBody>(self)->app.name;
  return name ? ns_string(*name) : nullptr;
}

}  // namespace

// Clearing sim().active before windows_go_behind means the windows move back while the program is
// already inactive.
void another_program_comes_forward(RunningApp app) {
  desk().frontmost = std::move(app);
  sim().active = false;
  windows_go_behind();
}

bool application_active() { return sim().active; }

// Registers each simulated AppKit class with its methods, each between begin_class and end_class.
void boot_appkit() {
  Class app = begin_class("NSApplication", "NSObject");
  def_class(app, "sharedApplication", app_shared);
  def(app, "setActivationPolicy:", app_set_policy);
  def(app, "setDelegate:", app_set_delegate);
  def(app, "delegate", app_delegate);
  def(app, "run", app_run);
  def(app, "terminate:", app_terminate);
  def(app, "activateIgnoringOtherApps:", app_activate_ignoring);
  def(app, "activate", app_activate);
  def(app, "respondsToSelector:", app_responds);
  def(app, "currentEvent", app_current_event);
  end_class(app);

  Class bar = begin_class("NSStatusBar", "NSObject");
  def_class(bar, "systemStatusBar", bar_system);
  def(bar, "statusItemWithLength:", bar_item);
  end_class(bar);

  Class item = begin_class("NSStatusItem", "NSObject");
  def(item, "button", item_button);
  def(item, "setMenu:", item_set_menu);
  def(item, "menu", item_menu);
  def(item, "dealloc", item_dealloc);
  end_class(item);

  Class button = begin_class("NSStatusBarButton", "NSObject");
  def(button, "setFont:", button_set_font);
  def(button, "setImagePosition:", button_set_image_position);
  def(button, "setImage:", button_set_image);
  def(button, "image", button_image);
  def(button, "setTitle:", button_set_title);
  def(button, "title", button_title);
  end_class(button);

  Class font = begin_class("NSFont", "NSObject");
  def_class(font, "monospacedDigitSystemFontOfSize:weight:", font_monospaced_digit);
  end_class(font);

  // The only class in this function given a body maker, so an NSImage made without image_symbol
  // still carries an ImageBody.
  Class image = begin_class("NSImage", "NSObject", []() -> Body* { return new ImageBody; });
  def_class(image, "imageWithSystemSymbolName:accessibilityDescription:", image_symbol);
  def(image, "setTemplate:", image_set_template);
  def(image, "isTemplate", image_is_template);
  end_class(image);

  Class screen = begin_class("NSScreen", "NSObject");
  def_class(screen, "screens", screen_all);
  def_class(screen, "mainScreen", screen_main);
  def(screen, "frame", screen_frame);
  def(screen, "visibleFrame", screen_visible);
  end_class(screen);

  Class ws = begin_class("NSWorkspace", "NSObject");
  def_class(ws, "sharedWorkspace", workspace_shared);
  def(ws, "frontmostApplication", workspace_front);
  end_class(ws);

  Class running = begin_class("NSRunningApplication", "NSObject");
  def(running, "processIdentifier", running_pid);
  def(running, "localizedName", running_name);
  end_class(running);
}

// Null when no status item exists; the functions below then answer an empty string, false, nothing
// or 0.
ButtonBody* first_button() {
  if (sim().status_items.empty()) return nullptr;
  return body_of<ButtonBody>(body_of<StatusItemBody>(sim().status_items.front())->button.get());
}

bool has_status_item() { return !sim().status_items.empty(); }
std::string status_image() {
  auto* b = first_button();
  return b ? b->image : "";
}
bool status_image_template() {
  auto* b = first_button();
  return b && b->image_template;
}
std::optional<std::string> status_title() {
  auto* b = first_button();
  return b ? b->title : std::nullopt;
}
std::string status_font() {
  auto* b = first_button();
  return b ? b->font : "";
}
long status_image_position() {
  auto* b = first_button();
  return b ? b->image_position : 0;
}
id status_menu() {
  if (sim().status_items.empty()) return nullptr;
  return body_of<StatusItemBody>(sim().status_items.front())->menu.get();
}
id application_delegate() { return sim().delegate; }

}  // namespace macsim
