// NSEvent and pointer input: hit testing, the first click on an inactive application, mouse
// gestures, native window drags and the context menu's tracking loop.
#include <algorithm>

#include "views.hpp"

namespace macsim {
namespace {

struct Pointer {
  Ref view;               // the view that got the press; moves and the release go to it
  bool swallowed = false;  // the press only brought the window forward
  Ref drag_window;        // a native window drag in progress
  CGPoint drag_mouse{};
  CGPoint drag_origin{};
};
Pointer& pointer() {
  static auto* p = new Pointer;
  return *p;
}
std::vector<MenuLine>& context_lines() {
  static auto* l = new std::vector<MenuLine>;
  return *l;
}
std::vector<std::string>& context_choice() {
  static auto* c = new std::vector<std::string>;
  return *c;
}
Ref& current_event() {
  static auto* e = new Ref;
  return *e;
}

EventBody* eb(id e) {
  auto* b = body_of<EventBody>(e);
  if (!b) fail("not an event");
  return b;
}

CGPoint event_mouse_location(id, SEL) { return desk().mouse; }
unsigned long event_pressed_buttons(id, SEL) { return desk().mouse_buttons; }
unsigned long event_type(id self, SEL) { return eb(self)->type; }
CGPoint event_location_in_window(id self, SEL) { return eb(self)->location_in_window; }
id event_window(id self, SEL) { return eb(self)->window; }
long event_click_count(id self, SEL) { return eb(self)->click_count; }

bool contains(CGRect r, CGPoint p) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y && p.y < r.origin.y + r.size.height;
}

// The deepest view under a point given in the coordinates of the view's superview.
id hit_test(id view, CGPoint p) {
  auto* b = view_body(view);
  if (!contains(b->frame, p)) return nullptr;
  CGPoint inner{p.x - b->frame.origin.x, p.y - b->frame.origin.y};
  for (auto it = b->subviews.rbegin(); it != b->subviews.rend(); ++it)
    if (id hit = hit_test(it->get(), inner)) return hit;
  return view;
}

struct Hit {
  id window = nullptr;
  id view = nullptr;
};
Hit hit_at(CGPoint screen) {
  for (id w : windows_front_to_back()) {
    auto* b = window_body(w);
    if (!contains(b->frame, screen) || !b->content_view) continue;
    CGPoint in_window{screen.x - b->frame.origin.x, screen.y - b->frame.origin.y};
    return Hit{w, hit_test(b->content_view.get(), in_window)};
  }
  return Hit{};
}

id make_event(unsigned long type, id window, CGPoint screen) {
  auto* b = new EventBody;
  b->type = type;
  b->screen = screen;
  b->window = window;
  if (auto* w = window_body(window)) b->location_in_window = {screen.x - w->frame.origin.x, screen.y - w->frame.origin.y};
  return make("NSEvent", b);
}

// One turn of the run loop for one event: a pool, the event as the current one, then display.
// The application's current event stays the last one delivered, as AppKit's does.
void deliver(id view, const char* selector, unsigned long type) {
  id window = window_of_view(view);
  id pool = msg<id>(msg<id>(class_id("NSAutoreleasePool"), "alloc"), "init");
  current_event().adopt(make_event(type, window, desk().mouse));
  sim().current_event = current_event().get();
  Ref hold(view);
  msg(view, selector, current_event().get());
  msg(pool, "drain");
  display_pending_views();
}

}  // namespace

void boot_events() {
  Class e = begin_class("NSEvent", "NSObject", []() -> Body* { return new EventBody; });
  def_class(e, "mouseLocation", event_mouse_location);
  def_class(e, "pressedMouseButtons", event_pressed_buttons);
  def(e, "type", event_type);
  def(e, "locationInWindow", event_location_in_window);
  def(e, "window", event_window);
  def(e, "clickCount", event_click_count);
  end_class(e);
}

void mouse_press(CGPoint screen) {
  note_input();
  desk().mouse = screen;
  desk().mouse_buttons |= 1;
  Pointer& p = pointer();
  p = Pointer{};
  Hit hit = hit_at(screen);
  if (!hit.view) return;
  p.view.set(hit.view);
  // A click on a window of an inactive application, or on a window that is not key, only brings
  // it forward unless the view accepts the first mouse. A non-activating panel does not activate.
  auto* w = window_body(hit.window);
  if (!sim().active || !w->key) {
    id probe = make_event(NSEventTypeLeftMouseDown, hit.window, screen);
    bool accepts = msg<BOOL>(hit.view, "acceptsFirstMouse:", probe);
    release(probe);
    if (!(w->style_mask & NSWindowStyleMaskNonactivatingPanel)) {
      sim().active = true;
      msg(hit.window, "makeKeyAndOrderFront:", static_cast<id>(nullptr));
    }
    if (!accepts) {
      p.swallowed = true;
      note("click brought a window forward only");
      return;
    }
  }
  deliver(hit.view, "mouseDown:", NSEventTypeLeftMouseDown);
}

void mouse_move(CGPoint screen) {
  desk().mouse = screen;
  Pointer& p = pointer();
  if (p.drag_window) {
    CGPoint origin{p.drag_origin.x + screen.x - p.drag_mouse.x, p.drag_origin.y + screen.y - p.drag_mouse.y};
    msg(p.drag_window.get(), "setFrameOrigin:", origin);
    display_pending_views();
    return;
  }
  if (!(desk().mouse_buttons & 1) || !p.view || p.swallowed) return;
  deliver(p.view.get(), "mouseDragged:", NSEventTypeLeftMouseDragged);
}

void mouse_release() {
  desk().mouse_buttons &= ~1ul;
  Pointer& p = pointer();
  Pointer done = p;
  p = Pointer{};
  if (done.drag_window) {
    note("window drag ended");
    return;
  }
  if (!done.view || done.swallowed) return;
  deliver(done.view.get(), "mouseUp:", NSEventTypeLeftMouseUp);
}

void right_click(CGPoint screen, const std::vector<std::string>& choose) {
  note_input();
  desk().mouse = screen;
  desk().mouse_buttons |= 2;
  Hit hit = hit_at(screen);
  if (hit.view) {
    context_choice() = choose;
    deliver(hit.view, "rightMouseDown:", NSEventTypeRightMouseDown);
    context_choice().clear();
  }
  desk().mouse_buttons &= ~2ul;
}

std::vector<MenuLine> last_context_menu() { return context_lines(); }

void run_loop_turn() { display_pending_views(); }

void begin_window_drag(id window, id event) {
  unsigned long type = eb(event)->type;
  if (type != NSEventTypeLeftMouseDown && type != NSEventTypeLeftMouseDragged)
    fail("performWindowDragWithEvent: with an event that is not a left mouse down or drag");
  if (!(desk().mouse_buttons & 1)) fail("performWindowDragWithEvent: while the left button is up");
  Pointer& p = pointer();
  p.drag_window.set(window);
  p.drag_mouse = desk().mouse;
  p.drag_origin = window_body(window)->frame.origin;
  note("window drag started");
}

// +[NSMenu popUpContextMenu:withEvent:forView:]: a nested tracking loop that returns when the menu
// closes; the chosen entry's action is sent before it returns.
void pop_up_context_menu(id, SEL, id menu, id event, id view) {
  if (!menu || !event || !view) fail("popUpContextMenu:withEvent:forView: with nil");
  if (!body_of<MenuBody>(menu)) fail("popUpContextMenu:withEvent:forView: with something not a menu");
  Ref hold(menu);
  {
    MenuTracking tracking;  // the action below arrives once the menu has closed
    id delegate = body_of<MenuBody>(menu)->delegate;
    if (responds(delegate, "menuNeedsUpdate:")) msg(delegate, "menuNeedsUpdate:", menu);
    context_lines() = menu_lines(menu);
  }
  note("context menu shown:\n" + describe_menu(context_lines(), 1));
  const std::vector<std::string> path = context_choice();
  if (path.empty()) {
    note("context menu closed");
    return;
  }
  id current = menu;
  std::string shown;
  for (std::size_t level = 0; level < path.size(); ++level) {
    id found = nullptr;
    for (auto& r : body_of<MenuBody>(current)->items) {
      auto* b = body_of<MenuItemBody>(r.get());
      if (!b->separator && b->title == path[level]) found = r.get();
      if (found) break;
    }
    auto* fb = body_of<MenuItemBody>(found);
    if (!fb || !fb->enabled) {
      note("context menu: no enabled entry \"" + path[level] + "\"");
      return;
    }
    shown += (level ? " > " : "") + path[level];
    if (level + 1 < path.size()) {
      current = fb->submenu.get();
      if (!current) return;
      continue;
    }
    if (!fb->action || !fb->target) {
      note("context menu: \"" + shown + "\" does nothing");
      return;
    }
    note("context menu: " + shown);
    Ref item(found);
    msg(fb->target, sel_getName(fb->action), found);
  }
}

void boot_context_menu() {
  def_class(objc_getClass("NSMenu"), "popUpContextMenu:withEvent:forView:", pop_up_context_menu);
}

void reset_events() {
  pointer() = Pointer{};
  current_event().set(nullptr);
  sim().current_event = nullptr;
  sim().active = false;
  context_lines().clear();
}

}  // namespace macsim
