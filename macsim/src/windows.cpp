// NSWindow, NSPanel, NSView and NSVisualEffectView: frames, the view tree, ordering in and out, and
// the window list that keeps on-screen windows alive.
#include <algorithm>
#include <cmath>

#include "foundation.hpp"
#include "state.hpp"
#include "views.hpp"

namespace macsim {
namespace {

// Every window not yet deallocated, in order of creation; not retained.
std::vector<id>& live_windows() {
  // Allocated once and never deleted, so WindowBody destructors can always erase from it.
  static auto* w = new std::vector<id>;
  return *w;
}
// The window list: an ordered-in window is held here, so one ordered out and released is gone.
std::vector<Ref>& on_screen() {
  // The Refs keep each listed window alive. Entries are in the order windows were first ordered
  // in, and calling order_in again does not move one. windows_front_to_back reads the list from
  // back to front.
  static auto* w = new std::vector<Ref>;
  return *w;
}

// A titled window without a full-size content view has a frame this much taller than its content
// area.
constexpr double title_bar_height = 28;

WindowBody* wb(id self) {
  auto* b = window_body(self);
  if (!b) fail(std::string("not a window: an instance of ") + object_getClassName(self));
  return b;
}
ViewBody* vb(id self) {
  auto* b = view_body(self);
  if (!b) fail(std::string("not a view: an instance of ") + object_getClassName(self));
  return b;
}

// Only the size changes. For example, a titled frame of 400x328 gives a content height of 300, and
// a frame shorter than the bar gives 0 rather than a negative height.
CGRect content_rect_of(const WindowBody& w) {
  CGRect r = w.frame;
  if ((w.style_mask & NSWindowStyleMaskTitled) && !(w.style_mask & NSWindowStyleMaskFullSizeContentView))
    r.size.height = std::max(0.0, r.size.height - title_bar_height);
  return r;
}

// The content view always fills the window's content area.
void fit_content_view(WindowBody& w) {
  // Called from setFrame:display:, setContentView: and performZoom:. setFrameOrigin: does not call
  // it, because the content view's frame depends only on the window's size.
  if (!w.content_view) return;
  CGRect c = content_rect_of(w);
  vb(w.content_view.get())->frame = CGRect{{0, 0}, c.size};
}

// A program that is not active orders a window to the front of its own windows only, behind the
// frontmost program's, unless it orders it in regardless.
void order_in(id self, bool regardless) {
  // The window is appended to the list only when it was not already ordered in, but
  // before_other_programs is recomputed on every call.
  auto* w = wb(self);
  if (!w->ordered_in) on_screen().emplace_back(self);
  w->ordered_in = true;
  w->before_other_programs = regardless || !another_program_frontmost();
}
// key is cleared even for a window that was never ordered in. hold keeps the window alive while
// its list entry, which may be the last other reference, is erased, so any deallocation waits
// until the erase has finished.
void order_out(id self) {
  auto* w = wb(self);
  w->key = false;
  if (!w->ordered_in) return;
  w->ordered_in = false;
  Ref hold(self);
  std::erase_if(on_screen(), [self](const Ref& r) { return r.get() == self; });
}

// Window methods.
id window_init(id self, SEL, CGRect content, unsigned long style, unsigned long backing, BOOL) {
  // Windows made from NSPanel start out not released when closed and hidden on deactivate. Plain
  // windows start the other way round.
  if (backing != NSBackingStoreBuffered)
    fail("NSWindow initWithContentRect:styleMask:backing:defer: needs buffered backing (2)");
  if (!(content.size.width >= 0) || !(content.size.height >= 0))
    fail("NSWindow initWithContentRect:styleMask:backing:defer: with a negative or NaN size");
  auto* w = wb(self);
  w->self = self;
  w->panel = is_kind(self, "NSPanel");
  w->released_when_closed = !w->panel;
  w->hides_on_deactivate = w->panel;
  w->style_mask = style;
  log_call(w->panel ? "panel made" : "window made");
  w->frame = content;
  // For example, a titled 400x300 content rect gives a 400x328 frame. The content view below keeps
  // the 300 height.
  if ((style & NSWindowStyleMaskTitled) && !(style & NSWindowStyleMaskFullSizeContentView))
    w->frame.size.height += title_bar_height;
  // AppKit gives every window a plain content view.
  id view = msg<id>(msg<id>(class_id("NSView"), "alloc"), "initWithFrame:", CGRect{{0, 0}, content.size});
  // The window takes over the content view's init reference. The back link lets window_of_view
  // find this window from any view in the tree.
  w->content_view.adopt(view);
  vb(view)->window = self;
  live_windows().push_back(self);
  return self;
}
CGRect window_frame(id self, SEL) { return wb(self)->frame; }
// The display flag is ignored. The new frame's size is passed on to the content view.
void window_set_frame(id self, SEL, CGRect frame, BOOL) {
  if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) || !(frame.size.width >= 0) ||
      !(frame.size.height >= 0))
    fail("NSWindow setFrame:display: with a frame that is not finite");
  wb(self)->frame = frame;
  fit_content_view(*wb(self));
}
void window_set_origin(id self, SEL, CGPoint origin) {
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y)) fail("NSWindow setFrameOrigin: with a point that is not finite");
  wb(self)->frame.origin = origin;
}
id window_content_view(id self, SEL) { return wb(self)->content_view.get(); }
// Setting the current content view again does nothing. Otherwise the new view leaves its old
// superview, the old content view loses its window link, and the new view is resized to fill the
// content area.
void window_set_content_view(id self, SEL, id view) {
  if (!view) fail("NSWindow setContentView: nil");
  auto* w = wb(self);
  if (w->content_view.get() == view) return;
  if (vb(view)->superview) msg(view, "removeFromSuperview");
  if (w->content_view) vb(w->content_view.get())->window = nullptr;
  w->content_view.set(view);
  vb(view)->window = self;
  fit_content_view(*w);
}
void window_order_front(id self, SEL, id) { order_in(self, false); }
void window_order_front_regardless(id self, SEL) {
  const auto* w = wb(self);
  log_call(std::string(w->panel ? "panel" : "window") + " ordered front regardless" +
           (w->title.empty() ? "" : ": " + w->title));
  order_in(self, true);
}
void window_order_out(id self, SEL, id) { order_out(self); }
// Every live window loses key first, so at most one window is key after this call.
void window_make_key_and_order_front(id self, SEL, id) {
  log_call("window shown: " + wb(self)->title);
  order_in(self, false);
  for (id other : live_windows()) wb(other)->key = false;
  wb(self)->key = true;
}
BOOL window_is_visible(id self, SEL) { return wb(self)->ordered_in && !wb(self)->miniaturized; }
// A key window reads as key only while the program is active, and window_info reports it the same
// way.
BOOL window_is_key(id self, SEL) { return wb(self)->key && sim().active; }
long window_level(id self, SEL) { return wb(self)->level; }
void window_set_level(id self, SEL, long level) { wb(self)->level = level; }
unsigned long window_behavior(id self, SEL) { return wb(self)->collection_behavior; }
void window_set_behavior(id self, SEL, unsigned long b) { wb(self)->collection_behavior = b; }
void window_set_opaque(id self, SEL, BOOL on) { wb(self)->opaque = on; }
BOOL window_is_opaque(id self, SEL) { return wb(self)->opaque; }
void window_set_background(id self, SEL, id color) {
  // nil is accepted and clears the colour.
  if (color && !is_kind(color, "NSColor")) fail("NSWindow setBackgroundColor: with something not a colour");
  wb(self)->background.set(color);
}
id window_background(id self, SEL) { return wb(self)->background.get(); }
void window_set_has_shadow(id self, SEL, BOOL on) { wb(self)->has_shadow = on; }
BOOL window_has_shadow(id self, SEL) { return wb(self)->has_shadow; }
// The count is exposed through window_info.
void window_invalidate_shadow(id self, SEL) {
  log_call(wb(self)->panel ? "panel shadow invalidated" : "window shadow invalidated");
  ++wb(self)->shadow_invalidations;
}
void window_set_movable_by_background(id self, SEL, BOOL on) { wb(self)->movable_by_background = on; }
void window_set_released_when_closed(id self, SEL, BOOL on) { wb(self)->released_when_closed = on; }
BOOL window_is_released_when_closed(id self, SEL) { return wb(self)->released_when_closed; }
void window_set_hides_on_deactivate(id self, SEL, BOOL on) { wb(self)->hides_on_deactivate = on; }
void window_set_title(id self, SEL, id title) {
  if (!title) fail("NSWindow setTitle: nil");
  wb(self)->title = utf8(title);
}
id window_title(id self, SEL) { return ns_string(wb(self)->title); }
unsigned long window_style_mask(id self, SEL) { return wb(self)->style_mask; }
void window_set_min_size(id self, SEL, CGSize size) { wb(self)->min_size = size; }
CGSize window_min_size(id self, SEL) { return wb(self)->min_size; }
// For example, with a visible frame at 0,25 of size 1440x875 and a 400x328 window, x becomes
// floor(520) = 520 and y becomes floor(25 + 547 * 2 / 3) = 389. Without a main screen the frame is
// left unchanged.
void window_center(id self, SEL) {
  id main = msg<id>(class_id("NSScreen"), "mainScreen");
  if (!main) return;
  CGRect v = msg<CGRect>(main, "visibleFrame");
  auto* w = wb(self);
  // Centred across, a little above the middle, as AppKit places it.
  w->frame.origin.x = std::floor(v.origin.x + (v.size.width - w->frame.size.width) / 2);
  w->frame.origin.y = std::floor(v.origin.y + (v.size.height - w->frame.size.height) * 2 / 3);
}
void window_miniaturize(id self, SEL, id) { wb(self)->miniaturized = true; }
void window_deminiaturize(id self, SEL, id) { wb(self)->miniaturized = false; }
BOOL window_is_miniaturized(id self, SEL) { return wb(self)->miniaturized; }
// Zooming saves the frame and fills the screen's visible frame, and unzooming restores the saved
// frame without needing a screen. When there is no main screen, an unzoomed window returns before
// zoomed is toggled.
void window_perform_zoom(id self, SEL, id) {
  auto* w = wb(self);
  if (w->zoomed) {
    w->frame = w->unzoomed_frame;
  } else {
    id main = msg<id>(class_id("NSScreen"), "mainScreen");
    if (!main) return;
    w->unzoomed_frame = w->frame;
    w->frame = msg<CGRect>(main, "visibleFrame");
  }
  w->zoomed = !w->zoomed;
  fit_content_view(*w);
}
BOOL window_is_zoomed(id self, SEL) { return wb(self)->zoomed; }
void window_set_titlebar_transparent(id self, SEL, BOOL on) { wb(self)->titlebar_transparent = on; }
void window_set_title_visibility(id self, SEL, long v) {
  if (v != NSWindowTitleVisible && v != NSWindowTitleHidden)
    fail("NSWindow setTitleVisibility: with a value that is neither 0 nor 1");
  wb(self)->title_visibility = v;
}
// hold keeps the window alive through order_out, which drops the list's reference, and through the
// extra release. A window set to be released when closed may therefore be freed only once hold
// goes away.
void window_close(id self, SEL) {
  Ref hold(self);
  order_out(self);
  if (wb(self)->released_when_closed) release(self);
}
void window_set_alpha(id self, SEL, double a) { wb(self)->alpha = a; }
double window_alpha(id self, SEL) { return wb(self)->alpha; }
// The count is taken before the drag starts, so it is visible through window_info.
void window_perform_drag(id self, SEL, id event) {
  ++wb(self)->window_drags;
  begin_window_drag(self, event);
}

// Panel methods.
void panel_set_floating(id self, SEL, BOOL on) { wb(self)->floating_panel = on; }
BOOL panel_is_floating(id self, SEL) { return wb(self)->floating_panel; }
void panel_set_becomes_key_only_if_needed(id self, SEL, BOOL on) { wb(self)->becomes_key_only_if_needed = on; }
BOOL panel_becomes_key_only_if_needed(id self, SEL) { return wb(self)->becomes_key_only_if_needed; }

// View methods.
id view_init_frame(id self, SEL, CGRect frame) {
  // `!(x >= 0)` is true for both negative sizes and NaN. The WKWebView init and NSView init both
  // reach this check.
  if (!(frame.size.width >= 0) || !(frame.size.height >= 0)) fail("NSView initWithFrame: with a negative or NaN size");
  vb(self)->frame = frame;
  return self;
}
id view_init(id self, SEL) { return view_init_frame(self, nullptr, CGRect{}); }
CGRect view_frame(id self, SEL) { return vb(self)->frame; }
// The origin is always 0,0, which matches what drawRect: receives in display_tree.
CGRect view_bounds(id self, SEL) { return CGRect{{0, 0}, vb(self)->frame.size}; }
void view_set_frame(id self, SEL, CGRect frame) { vb(self)->frame = frame; }
void view_set_frame_size(id self, SEL, CGSize size) { vb(self)->frame.size = size; }
id view_superview(id self, SEL) { return vb(self)->superview; }
id view_window(id self, SEL) { return window_of_view(self); }

// The loop walks up from self, so adding an ancestor into its own descendant stops the program.
// hold keeps the view alive while removeFromSuperview drops its old parent's Ref. Without a
// relative view, Above appends at the front of the drawing order and Below inserts at the back.
// With a relative view, Above inserts after it and Below before it. For example, Below relative to
// b in [a,b] gives [a,v,b].
void insert_subview(id self, id view, long place, id relative) {
  if (!view) fail("NSView addSubview: nil");
  if (view == self) fail("NSView addSubview: a view into itself");
  for (id up = self; up; up = vb(up)->superview)
    if (up == view) fail("NSView addSubview: a view into one of its own subviews");
  Ref hold(view);
  if (vb(view)->superview) msg(view, "removeFromSuperview");
  auto& subs = vb(self)->subviews;
  auto at = subs.end();
  if (relative) {
    at = std::find_if(subs.begin(), subs.end(), [relative](const Ref& r) { return r.get() == relative; });
    if (at == subs.end()) fail("NSView addSubview:positioned:relativeTo: relative to a view that is not a subview");
    if (place == NSWindowAbove) ++at;
  } else if (place == NSWindowBelow) {
    at = subs.begin();
  }
  if (place != NSWindowAbove && place != NSWindowBelow)
    fail("NSView addSubview:positioned:relativeTo: with a place that is neither -1 nor 1");
  subs.insert(at, Ref(view));
  vb(view)->superview = self;
}
void view_add_subview(id self, SEL, id view) { insert_subview(self, view, NSWindowAbove, nullptr); }
void view_add_subview_positioned(id self, SEL, id view, long place, id relative) {
  insert_subview(self, view, place, relative);
}
// The array lists the subviews back to front and is autoreleased.
id view_subviews(id self, SEL) {
  std::vector<id> items;
  for (auto& r : vb(self)->subviews) items.push_back(r.get());
  return autorelease(make_array(items));
}
// A view without a superview is left alone. hold keeps the view alive while its parent's Ref,
// possibly the last one, is erased.
void view_remove_from_superview(id self, SEL) {
  id super = vb(self)->superview;
  if (!super) return;
  vb(self)->superview = nullptr;
  Ref hold(self);
  std::erase_if(vb(super)->subviews, [self](const Ref& r) { return r.get() == self; });
}
void view_set_needs_display(id self, SEL, BOOL on) { vb(self)->needs_display = on; }
BOOL view_needs_display(id self, SEL) { return vb(self)->needs_display; }
void view_set_autoresizing(id self, SEL, unsigned long mask) { vb(self)->autoresizing = mask; }
unsigned long view_autoresizing(id self, SEL) { return vb(self)->autoresizing; }
void view_set_wants_layer(id self, SEL, BOOL on) { vb(self)->wants_layer = on; }
void view_set_alpha(id self, SEL, double a) { vb(self)->alpha = a; }
double view_alpha(id self, SEL) { return vb(self)->alpha; }
// Every view reports NO for both isOpaque and isFlipped.
BOOL view_no(id, SEL) { return NO; }
BOOL view_accepts_first_mouse(id, SEL, id) { return NO; }
void view_draw_rect(id, SEL, CGRect) {}
// An unhandled mouse event goes up the responder chain, here to the superview.
void view_forward(id self, SEL s, id event) {
  // The same selector is sent to the superview. At the top of the tree the event is dropped.
  if (id super = vb(self)->superview) msg(super, sel_getName(s), event);
}

// The effect view's values are stored as given, with no checks.
void effect_set_material(id self, SEL, long v) { body_of<EffectViewBody>(self)->material = v; }
long effect_material(id self, SEL) { return body_of<EffectViewBody>(self)->material; }
void effect_set_blending(id self, SEL, long v) { body_of<EffectViewBody>(self)->blending = v; }
long effect_blending(id self, SEL) { return body_of<EffectViewBody>(self)->blending; }
void effect_set_state(id self, SEL, long v) { body_of<EffectViewBody>(self)->state = v; }
long effect_state(id self, SEL) { return body_of<EffectViewBody>(self)->state; }
void effect_set_mask(id self, SEL, id image) {
  if (image && !is_kind(image, "NSImage")) fail("NSVisualEffectView setMaskImage: with something not an image");
  body_of<EffectViewBody>(self)->mask_image.set(image);
}
id effect_mask(id self, SEL) { return body_of<EffectViewBody>(self)->mask_image.get(); }

}  // namespace

// Any subview that outlives this view, because something else holds it, is left with no dangling
// superview pointer.
ViewBody::~ViewBody() {
  for (auto& r : subviews)
    if (auto* b = view_body(r.get())) b->superview = nullptr;
}

// Removes the window from the live list and unlinks the content view, which can outlive the window
// when it is held elsewhere.
WindowBody::~WindowBody() {
  std::erase(live_windows(), self);
  if (content_view)
    if (auto* b = view_body(content_view.get())) b->window = nullptr;
}

// A body learns its object on first lookup, because the factory that begin_class uses creates it
// without one.
ViewBody* view_body(id view) {
  auto* b = body_of<ViewBody>(view);
  if (b && !b->self) b->self = view;
  return b;
}
WindowBody* window_body(id window) {
  auto* b = body_of<WindowBody>(window);
  if (b && !b->self) b->self = window;
  return b;
}

// Walks up the superviews until one has a window link, which only a content view has. A detached
// tree gives nullptr.
id window_of_view(id view) {
  for (id v = view; v; v = view_body(v)->superview)
    if (id w = view_body(v)->window) return w;
  return nullptr;
}

void boot_windows() {
  Class w = begin_class("NSWindow", "NSObject", []() -> Body* { return new WindowBody; });
  def(w, "initWithContentRect:styleMask:backing:defer:", window_init);
  def(w, "frame", window_frame);
  def(w, "setFrame:display:", window_set_frame);
  def(w, "setFrameOrigin:", window_set_origin);
  def(w, "contentView", window_content_view);
  def(w, "setContentView:", window_set_content_view);
  def(w, "orderFront:", window_order_front);
  def(w, "orderFrontRegardless", window_order_front_regardless);
  def(w, "orderOut:", window_order_out);
  def(w, "makeKeyAndOrderFront:", window_make_key_and_order_front);
  def(w, "isVisible", window_is_visible);
  def(w, "isKeyWindow", window_is_key);
  def(w, "level", window_level);
  def(w, "setLevel:", window_set_level);
  def(w, "collectionBehavior", window_behavior);
  def(w, "setCollectionBehavior:", window_set_behavior);
  def(w, "setOpaque:", window_set_opaque);
  def(w, "isOpaque", window_is_opaque);
  def(w, "setBackgroundColor:", window_set_background);
  def(w, "backgroundColor", window_background);
  def(w, "setHasShadow:", window_set_has_shadow);
  def(w, "hasShadow", window_has_shadow);
  def(w, "invalidateShadow", window_invalidate_shadow);
  def(w, "setMovableByWindowBackground:", window_set_movable_by_background);
  def(w, "setReleasedWhenClosed:", window_set_released_when_closed);
  def(w, "isReleasedWhenClosed", window_is_released_when_closed);
  def(w, "setHidesOnDeactivate:", window_set_hides_on_deactivate);
  def(w, "setTitle:", window_set_title);
  def(w, "title", window_title);
  def(w, "styleMask", window_style_mask);
  def(w, "setMinSize:", window_set_min_size);
  def(w, "minSize", window_min_size);
  def(w, "center", window_center);
  def(w, "miniaturize:", window_miniaturize);
  def(w, "deminiaturize:", window_deminiaturize);
  def(w, "isMiniaturized", window_is_miniaturized);
  def(w, "performZoom:", window_perform_zoom);
  def(w, "isZoomed", window_is_zoomed);
  def(w, "setTitlebarAppearsTransparent:", window_set_titlebar_transparent);
  def(w, "setTitleVisibility:", window_set_title_visibility);
  def(w, "close", window_close);
  def(w, "setAlphaValue:", window_set_alpha);
  def(w, "alphaValue", window_alpha);
  def(w, "performWindowDragWithEvent:", window_perform_drag);
  end_class(w);

  Class p = begin_class("NSPanel", "NSWindow");
  def(p, "setFloatingPanel:", panel_set_floating);
  def(p, "isFloatingPanel", panel_is_floating);
  def(p, "setBecomesKeyOnlyIfNeeded:", panel_set_becomes_key_only_if_needed);
  def(p, "becomesKeyOnlyIfNeeded", panel_becomes_key_only_if_needed);
  end_class(p);

  Class v = begin_class("NSView", "NSObject", []() -> Body* { return new ViewBody; });
  def(v, "initWithFrame:", view_init_frame);
  def(v, "init", view_init);
  def(v, "frame", view_frame);
  def(v, "bounds", view_bounds);
  def(v, "setFrame:", view_set_frame);
  def(v, "setFrameSize:", view_set_frame_size);
  def(v, "superview", view_superview);
  def(v, "window", view_window);
  def(v, "addSubview:", view_add_subview);
  def(v, "addSubview:positioned:relativeTo:", view_add_subview_positioned);
  def(v, "subviews", view_subviews);
  def(v, "removeFromSuperview", view_remove_from_superview);
  def(v, "setNeedsDisplay:", view_set_needs_display);
  def(v, "needsDisplay", view_needs_display);
  def(v, "setAutoresizingMask:", view_set_autoresizing);
  def(v, "autoresizingMask", view_autoresizing);
  def(v, "setWantsLayer:", view_set_wants_layer);
  def(v, "setAlphaValue:", view_set_alpha);
  def(v, "alphaValue", view_alpha);
  def(v, "isOpaque", view_no);
  def(v, "isFlipped", view_no);
  def(v, "acceptsFirstMouse:", view_accepts_first_mouse);
  def(v, "drawRect:", view_draw_rect);
  def(v, "mouseDown:", view_forward);
  def(v, "mouseDragged:", view_forward);
  def(v, "mouseUp:", view_forward);
  def(v, "rightMouseDown:", view_forward);
  end_class(v);

  Class e = begin_class("NSVisualEffectView", "NSView", []() -> Body* { return new EffectViewBody; });
  def(e, "setMaterial:", effect_set_material);
  def(e, "material", effect_material);
  def(e, "setBlendingMode:", effect_set_blending);
  def(e, "blendingMode", effect_blending);
  def(e, "setState:", effect_set_state);
  def(e, "state", effect_state);
  def(e, "setMaskImage:", effect_set_mask);
  def(e, "maskImage", effect_mask);
  end_class(e);
}

namespace {

// Draws the views of one tree that need it, each before its subviews, as AppKit paints back to front.
void display_tree(id view) {
  // The flag is cleared before drawRect:, so a view that asks to be displayed again while drawing
  // stays marked for the next pass. The recorded list replaces the previous drawing. The subviews
  // are copied so that drawing which changes the tree does not disturb the walk.
  auto* b = view_body(view);
  if (b->needs_display) {
    b->needs_display = false;
    DisplayList list;
    {
      RecordingScope scope(&list);
      msg(view, "drawRect:", CGRect{{0, 0}, b->frame.size});
    }
    b->drawing = std::move(list);
    ++b->draws;
  }
  std::vector<Ref> subs = b->subviews;
  for (auto& s : subs) display_tree(s.get());
}

}  // namespace

// Copying the list keeps every window alive even if drawing closes one. The pool drains what
// drawing autoreleased. root keeps the content view alive if it is replaced mid-draw.
void display_pending_views() {
  id pool = msg<id>(msg<id>(class_id("NSAutoreleasePool"), "alloc"), "init");
  std::vector<Ref> windows = on_screen();
  for (auto& w : windows) {
    auto* b = window_body(w.get());
    if (!b->ordered_in || b->miniaturized || !b->content_view) continue;
    Ref root = b->content_view;
    display_tree(root.get());
  }
  msg(pool, "drain");
}

// Covers every live window, including ones that are ordered out or miniaturized.
std::vector<WindowInfo> desk_windows() {
  std::vector<WindowInfo> out;
  for (id w : live_windows()) out.push_back(*window_info(w));
  return out;
}

std::optional<WindowInfo> window_info(id window) {
  auto* b = window_body(window);
  if (!b) return std::nullopt;
  WindowInfo i;
  i.window = window;
  i.panel = b->panel;
  i.frame = b->frame;
  i.style_mask = b->style_mask;
  i.level = b->level;
  i.collection_behavior = b->collection_behavior;
  i.visible = b->ordered_in && !b->miniaturized;
  // A window above the normal level floats over every program's normal windows.
  i.in_front = i.visible && (!desk().frontmost || b->level > 0 || b->before_other_programs);
  i.key = b->key && sim().active;
  i.miniaturized = b->miniaturized;
  i.zoomed = b->zoomed;
  i.opaque = b->opaque;
  // A nil background gives a zeroed Rgba and an empty name.
  auto* color = body_of<ColorBody>(b->background.get());
  i.background = color ? color->rgba : Rgba{};
  i.background_name = color ? color->name : "";
  i.has_shadow = b->has_shadow;
  i.shadow_invalidations = b->shadow_invalidations;
  i.movable_by_background = b->movable_by_background;
  i.released_when_closed = b->released_when_closed;
  i.hides_on_deactivate = b->hides_on_deactivate;
  i.floating_panel = b->floating_panel;
  i.becomes_key_only_if_needed = b->becomes_key_only_if_needed;
  i.titlebar_transparent = b->titlebar_transparent;
  i.title_visibility = b->title_visibility;
  i.title = b->title;
  i.min_size = b->min_size;
  i.window_drags = b->window_drags;
  i.content_view = b->content_view.get();
  return i;
}

ViewInfo view_info(id view) {
  auto* b = view_body(view);
  if (!b) fail("view_info of something that is not a view");
  ViewInfo i;
  i.class_name = object_getClassName(view);
  i.frame = b->frame;
  i.superview = b->superview;
  i.window = window_of_view(view);
  for (auto& s : b->subviews) i.subviews.push_back(s.get());
  i.needs_display = b->needs_display;
  i.autoresizing = b->autoresizing;
  i.alpha = b->alpha;
  i.draws = b->draws;
  i.drawing = b->drawing;
  // The dynamic_cast is what tells effect views apart. Other views leave the effect fields at
  // their defaults.
  if (auto* e = dynamic_cast<EffectViewBody*>(b)) {
    i.effect = true;
    i.material = e->material;
    i.blending = e->blending;
    i.state = e->state;
    i.mask = image_drawing(e->mask_image.get());
  }
  return i;
}

// Each window's tree is searched depth-first with a stack, so the last subview is visited first.
// Only an exact class name matches, not a subclass.
id find_view(const char* class_name) {
  for (id w : live_windows()) {
    std::vector<id> todo{window_body(w)->content_view.get()};
    while (!todo.empty()) {
      id v = todo.back();
      todo.pop_back();
      if (!v) continue;
      if (std::string(object_getClassName(v)) == class_name) return v;
      for (auto& s : view_body(v)->subviews) todo.push_back(s.get());
    }
  }
  return nullptr;
}

// Only the list's references are dropped. Each window's ordered_in flag is left as it was.
void reset_windows() { on_screen().clear(); }

// Only windows that are both key and ordered in come forward. The rest are left unchanged.
void key_window_comes_forward() {
  for (id w : live_windows()) {
    auto* b = window_body(w);
    if (b->key && b->ordered_in) b->before_other_programs = true;
  }
}

void windows_go_behind() {
  for (id w : live_windows()) window_body(w)->before_other_programs = false;
}

// Reversing the list puts the latest ordered-in window first, and the stable sort by level keeps
// that order within a level. For example, the list [A level 0, B level 3, C level 0] becomes
// [C,B,A] and then [B,C,A].
std::vector<id> windows_front_to_back() {
  std::vector<id> out;
  for (auto it = on_screen().rbegin(); it != on_screen().rend(); ++it)
    if (!window_body(it->get())->miniaturized) out.push_back(it->get());
  std::stable_sort(out.begin(), out.end(), [](id a, id b) { return window_body(a)->level > window_body(b)->level; });
  return out;
}

}  // namespace macsim
