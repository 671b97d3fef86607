// The disc panel: placement, creation, and NKDiscView's click, drag and context menu.
#include "disc.hpp"

#include <cmath>

#include "activity.hpp"
#include "app.hpp"
#include "nk/appkit_values.hpp"
#include "clock.hpp"
#include "datafile.hpp"
#include "disc_drawing.hpp"
#include "engine.hpp"
#include "sound.hpp"
#include "status_item.hpp"
#include "wall_and_steady.hpp"

namespace nk {
namespace {

// register_disc_view_class sizes each instance's ivar block to DiscIvars, so this reads the
// storage of an NKDiscView as that struct.
DiscIvars& ivars(id view) { return *objc::ivars_of<DiscIvars>(view, DISC_VIEW_CLASS); }

// The disc's diameter is the shorter side, centred in the bounds. std::min with a NaN picks one
// side or the other depending on argument order, so a NaN side is replaced by the other side.
// Example: 136 by 136 bounds at the origin give d = 136 and centre (68, 68).
void draw_rect(id self, SEL, CGRect) {
  CGRect bounds = objc::send<CGRect>(self, "bounds");
  double w = bounds.size.width, h = bounds.size.height;
  double d = std::isnan(w) ? h : std::isnan(h) ? w : std::min(w, h);
  draw_disc(d, bounds.origin.x + w * 0.5, bounds.origin.y + h * 0.5);
}
// NO lets AppKit draw what lies behind the view, so the corners around the round disc stay
// see-through.
BOOL is_opaque(id, SEL) { return NO; }
// The first click acts even while another application is active.
BOOL accepts_first_mouse(id, SEL, id) { return YES; }
// Only the right click needs the event, to place the context menu.
void mouse_down(id self, SEL, id) { disc_mouse_down(self); }
void mouse_dragged(id self, SEL, id) { disc_mouse_dragged(self); }
void mouse_up(id self, SEL, id) { disc_mouse_up(self); }
void right_mouse_down(id self, SEL, id event) { disc_right_mouse_down(self, event); }

// The pointer is read in screen coordinates, the same space as window frames. This lets a drag
// offset apply straight to the panel origin.
CGPoint mouse_location() { return objc::send<CGPoint>(objc::cls("NSEvent"), "mouseLocation"); }

bool fits(double x, double y, const CGRect& f) {
  // A coordinate that is not a number fails every comparison, so it never fits.
  return f.origin.x <= x && x <= f.origin.x + f.size.width && f.origin.y <= y && y <= f.origin.y + f.size.height;
}

}  // namespace

void register_disc_view_class() {
  objc::ClassBuilder("NKDiscView", "NSView")
      .ivars(sizeof(DiscIvars))
      .method("drawRect:", draw_rect)
      .method("isOpaque", is_opaque)
      .method("acceptsFirstMouse:", accepts_first_mouse)
      .method("mouseDown:", mouse_down)
      .method("mouseDragged:", mouse_dragged)
      .method("mouseUp:", mouse_up)
      .method("rightMouseDown:", right_mouse_down)
      .register_into(DISC_VIEW_CLASS);
}

// Example: a saved origin of (1000, 500) has its centre at (1068, 568), which fits a screen of {0,
// 0, 1440, 900}, so it is kept. With no fit and a main visible frame of {0, 0, 1440, 875}, the
// corner gives (1440 − 136 − 32, 875 − 136 − 32) = (1272, 707).
CGPoint disc_start_origin(const std::optional<std::array<double, 2>>& saved, const std::vector<CGRect>& screens,
                          const std::optional<CGRect>& main_visible) {
  if (saved) {
    // Only the centre is tested, so a disc that hangs partly over a screen edge is still kept
    // where it was.
    double cx = (*saved)[0] + disc_size / 2, cy = (*saved)[1] + disc_size / 2;
    for (const CGRect& frame : screens)
      if (fits(cx, cy, frame)) return CGPoint{(*saved)[0], (*saved)[1]};
  }
  if (main_visible) {
    const CGRect& v = *main_visible;
    return CGPoint{v.origin.x + v.size.width - disc_size - disc_margin,
                   v.origin.y + v.size.height - disc_size - disc_margin};
  }
  return disc_fallback_origin;
}

// Each screen's full frame is used for the fit test, but only the main screen's visible frame is
// used for the corner. Without a main screen, the fixed origin is used. The pool drains the
// autoreleased screens array.
CGPoint disc_start_origin(const std::optional<std::array<double, 2>>& saved) {
  objc::AutoreleasePool pool;
  std::vector<CGRect> frames;
  id screens = objc::send<id>(objc::cls("NSScreen"), "screens");
  unsigned long count = objc::send<unsigned long>(screens, "count");
  for (unsigned long i = 0; i < count; ++i)
    frames.push_back(objc::send<CGRect>(objc::send<id>(screens, "objectAtIndex:", i), "frame"));
  std::optional<CGRect> visible;
  if (id main = objc::send<id>(objc::cls("NSScreen"), "mainScreen")) visible = objc::send<CGRect>(main, "visibleFrame");
  return disc_start_origin(saved, frames, visible);
}

// The panel is adopted from alloc/init, so DiscPanel owns it.
DiscPanel make_disc_panel(CGPoint origin, Kwint kwint, bool show_disc) {
  objc::AutoreleasePool pool;
  const CGRect frame{{0, 0}, {disc_size, disc_size}};
  id panel = objc::send<id>(objc::alloc("NSPanel"), "initWithContentRect:styleMask:backing:defer:",
                            CGRect{origin, {disc_size, disc_size}}, NSWindowStyleMaskNonactivatingPanel,
                            NSBackingStoreBuffered, BOOL(NO));
  DiscPanel out;
  out.panel = objc::Owned::adopt(objc::require(panel, "NSPanel initWithContentRect:styleMask:backing:defer:"));
  // With setReleasedWhenClosed: NO, closing the panel does not release an object that out.panel
  // still owns.
  objc::send(panel, "setReleasedWhenClosed:", BOOL(NO));
  objc::send(panel, "setOpaque:", BOOL(NO));
  // The clear background and setOpaque: NO leave only the drawn disc and its backdrop visible.
  objc::send(panel, "setBackgroundColor:", objc::require(objc::send<id>(objc::cls("NSColor"), "clearColor"), "clearColor"));
  objc::send(panel, "setHasShadow:", BOOL(YES));
  objc::send(panel, "setLevel:", NSFloatingWindowLevel);
  objc::send(panel, "setFloatingPanel:", BOOL(YES));
  objc::send(panel, "setHidesOnDeactivate:", BOOL(NO));
  objc::send(panel, "setBecomesKeyOnlyIfNeeded:", BOOL(YES));
  // These flags put the panel on every Space and beside full-screen windows. They keep it fixed
  // during Space changes and out of window cycling.
  objc::send(panel, "setCollectionBehavior:",
             NSWindowCollectionBehaviorCanJoinAllSpaces | NSWindowCollectionBehaviorStationary |
                 NSWindowCollectionBehaviorIgnoresCycle | NSWindowCollectionBehaviorFullScreenAuxiliary);

  // The disc view and a plain container share one square frame at the origin. The container lets
  // the backdrop sit under the disc view as a sibling.
  out.disc_view = objc::make_instance(DISC_VIEW_CLASS, register_disc_view_class, "initWithFrame:", frame);
  objc::Owned container = objc::Owned::adopt(
      objc::require(objc::send<id>(objc::alloc("NSView"), "initWithFrame:", frame), "NSView initWithFrame:"));
  objc::send(container.get(), "addSubview:", out.disc_view.get());
  install_disc_backdrop(container.get(), out.disc_view.get(), kwint);
  objc::send(panel, "setContentView:", container.get());
  // orderFrontRegardless shows the panel even though an accessory program is usually not the
  // active one.
  if (show_disc) objc::send(panel, "orderFrontRegardless");
  return out;
}

// These are the start values that disc_mouse_dragged and disc_mouse_up read. Resetting dragged
// here makes every press start as a possible click.
void disc_mouse_down(id view) {
  DiscIvars& iv = ivars(view);
  iv.down_at = mouse_location();
  if (id window = objc::send<id>(view, "window")) iv.origin_at_down = objc::send<CGRect>(window, "frame").origin;
  iv.dragged = false;
}

void disc_mouse_dragged(id view) {
  DiscIvars& iv = ivars(view);
  CGPoint at = mouse_location();
  double dx = at.x - iv.down_at.x, dy = at.y - iv.down_at.y;
  // Example: a move of (2, 2) is about 2.83 points, below the threshold, so nothing happens. Once
  // dragged is set, every later event moves the panel, even back inside the threshold.
  if (!iv.dragged && std::hypot(dx, dy) < disc_drag_threshold) return;
  iv.dragged = true;
  // The offset is added to the origin saved at the press, not to the current origin, so small
  // errors do not build up over many events.
  if (id window = objc::send<id>(view, "window"))
    objc::send(window, "setFrameOrigin:", CGPoint{iv.origin_at_down.x + dx, iv.origin_at_down.y + dy});
}

void disc_mouse_up(id view) {
  // A press without a drag is a click. The activity and the status item follow the new run state
  // before the chime plays.
  if (!ivars(view).dragged) {
    Sound chime = toggle_timer(read_clocks());
    follow_timer_activity();
    refresh_status_item();
    if (chime != Sound::none) play_sound(chime);
    return;
  }
  CGPoint origin;
  {
    // The UI borrow ends in this block, before APP is borrowed mutably below.
    auto ui = UI.borrow();
    if (!*ui) return;
    origin = objc::send<CGRect>((*ui)->panel.get(), "frame").origin;
  }
  auto cell = APP.borrow_mut();
  if (!*cell) return;
  (*cell)->data.disc_origin = std::array<double, 2>{origin.x, origin.y};
  follow_clock_and_save(**cell, read_clocks());
}

void disc_right_mouse_down(id view, id event) {
  // The delegate is retained so the UI borrow can end before the menu's own tracking loop.
  // menuCommand: runs inside that loop.
  objc::Owned delegate;
  {
    auto ui = UI.borrow();
    if (!*ui) return;
    delegate = objc::Owned::retain((*ui)->delegate.get());
  }
  // NSMenu new returns an owned reference, hence adopt rather than retain.
  objc::Owned menu = objc::Owned::adopt(objc::require(objc::send<id>(objc::cls("NSMenu"), "new"), "NSMenu new"));
  build_app_menu(menu.get(), delegate.get());
  // Returns when the menu closes; a chosen entry has reached menuCommand: by then.
  objc::send(objc::cls("NSMenu"), "popUpContextMenu:withEvent:forView:", menu.get(), event, view);
}

}  // namespace nk
