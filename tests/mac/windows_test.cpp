// macsim's windows and views: what keeps them alive, their geometry, drawing once per turn, and
// pointer input reaching a view the way AppKit delivers it.
#include "macsim/desk.hpp"
#include "objc.hpp"
#include "shell_fixture.hpp"

namespace nk::test {
namespace {

using objc::Owned;
using objc::send;

class Windows : public Shell {
 protected:
  static Owned make_window(const char* cls, CGRect content, unsigned long style) {
    return Owned::adopt(send<id>(objc::alloc(cls), "initWithContentRect:styleMask:backing:defer:", content, style,
                                 2ul, BOOL(NO)));
  }
  static Owned make_view(const char* cls, CGRect frame) {
    return Owned::adopt(send<id>(objc::alloc(cls), "initWithFrame:", frame));
  }
  static bool on_desk(id window) {
    for (auto& w : macsim::desk_windows())
      if (w.window == window) return true;
    return false;
  }
};

// A view that records what reaches it.
struct Seen {
  std::vector<std::string> events;
  std::vector<unsigned long> current_types;  // [NSApp currentEvent] type during each event
  int draws = 0;
  bool accepts_first_mouse = false;
};
Seen seen;
objc::ClassSlot PROBE_VIEW;
void probe_event(id, SEL s, id event) {
  seen.events.push_back(sel_getName(s));
  id current = send<id>(send<id>(objc::cls("NSApplication"), "sharedApplication"), "currentEvent");
  EXPECT_EQ(current, event);
  seen.current_types.push_back(send<unsigned long>(event, "type"));
}
BOOL probe_accepts(id, SEL, id) { return seen.accepts_first_mouse ? YES : NO; }
void probe_draw(id, SEL, CGRect) { ++seen.draws; }
void define_probe_view() {
  objc::ClassBuilder("ProbeView", "NSView")
      .method("drawRect:", probe_draw)
      .method("acceptsFirstMouse:", probe_accepts)
      .method("mouseDown:", probe_event)
      .method("mouseDragged:", probe_event)
      .method("mouseUp:", probe_event)
      .register_into(PROBE_VIEW);
}
Owned probe_view(CGRect frame) {
  seen = Seen{};
  return objc::make_instance(PROBE_VIEW, define_probe_view, "initWithFrame:", frame);
}

TEST_F(Windows, TheWindowListKeepsOnlyOrderedInWindowsAlive) {
  objc::boot();
  const long before = macsim::live_objects();
  id shown = nullptr;
  {
    Owned window = make_window("NSWindow", {{0, 0}, {200, 100}}, 0);
    shown = window.get();
    send(shown, "orderFront:", static_cast<id>(nullptr));
  }
  ASSERT_TRUE(on_desk(shown));  // the program let go, the window list still holds it
  EXPECT_TRUE(macsim::window_info(shown)->visible);
  send(shown, "orderOut:", static_cast<id>(nullptr));
  EXPECT_FALSE(on_desk(shown));
  {
    Owned never_shown = make_window("NSPanel", {{0, 0}, {10, 10}}, 128);
    EXPECT_TRUE(on_desk(never_shown.get()));
  }
  EXPECT_EQ(macsim::live_objects(), before);  // windows and their content views are gone
}

TEST_F(Windows, CloseReleasesAWindowOnlyWhenItIsReleasedWhenClosed) {
  objc::boot();
  Owned window = make_window("NSWindow", {{0, 0}, {200, 100}}, 1);
  Owned panel = make_window("NSPanel", {{0, 0}, {200, 100}}, 128);
  EXPECT_TRUE(macsim::window_info(window.get())->released_when_closed);  // AppKit's defaults
  EXPECT_FALSE(macsim::window_info(panel.get())->released_when_closed);
  EXPECT_TRUE(macsim::window_info(panel.get())->hides_on_deactivate);
  send(window.get(), "setReleasedWhenClosed:", BOOL(NO));
  send(window.get(), "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  send(window.get(), "close");
  EXPECT_FALSE(macsim::window_info(window.get())->visible);
  EXPECT_TRUE(on_desk(window.get()));

  id self_releasing = send<id>(objc::alloc("NSWindow"), "initWithContentRect:styleMask:backing:defer:",
                               CGRect{{0, 0}, {50, 50}}, 1ul, 2ul, BOOL(NO));
  send(self_releasing, "orderFront:", static_cast<id>(nullptr));
  send(self_releasing, "close");  // gives up the creator's reference, as AppKit does
  EXPECT_FALSE(on_desk(self_releasing));
}

TEST_F(Windows, FramesOfTitledFullSizeAndBorderlessWindows) {
  objc::boot();
  struct Case {
    const char* name;
    unsigned long style;
    CGSize frame_size;
  };
  const Case cases[] = {
      {"borderless panel", 128, {136, 136}},
      {"titled", 1 | 2 | 4, {136, 164}},  // the title bar sits above the content
      {"titled, full-size content", 32775, {136, 136}},
  };
  for (const Case& c : cases) {
    Owned w = make_window("NSWindow", {{10, 20}, {136, 136}}, c.style);
    CGRect frame = send<CGRect>(w.get(), "frame");
    EXPECT_EQ(frame.size.height, c.frame_size.height) << c.name;
    EXPECT_EQ(frame.origin.x, 10) << c.name;
    CGRect content = send<CGRect>(send<id>(w.get(), "contentView"), "frame");
    EXPECT_EQ(content.size.height, 136) << c.name;
    EXPECT_EQ(send<unsigned long>(w.get(), "styleMask"), c.style) << c.name;
  }
}

TEST_F(Windows, ResizingCentringZoomingAndMiniaturizing) {
  objc::boot();
  objc::AutoreleasePool pool;  // centring and zooming ask for the screens, which come autoreleased
  Owned w = make_window("NSWindow", {{0, 0}, {760, 660}}, 32775 | 8);
  Owned backdrop = make_view("NSVisualEffectView", {{0, 0}, {760, 660}});
  send(w.get(), "setContentView:", backdrop.get());
  send(w.get(), "center");
  CGRect f = send<CGRect>(w.get(), "frame");
  EXPECT_EQ(f.origin.x, 340);  // (1440 - 760) / 2 across the main screen's visible frame
  EXPECT_GT(f.origin.y + 660, 875 / 2.0);
  send(w.get(), "setFrame:display:", CGRect{{5, 6}, {800, 700}}, BOOL(YES));
  EXPECT_EQ(macsim::view_info(backdrop.get()).frame.size.width, 800);  // the content view follows
  send(w.get(), "performZoom:", static_cast<id>(nullptr));
  EXPECT_EQ(send<CGRect>(w.get(), "frame").size.height, 875);
  send(w.get(), "performZoom:", static_cast<id>(nullptr));
  EXPECT_EQ(send<CGRect>(w.get(), "frame").origin.y, 6);
  send(w.get(), "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  send(w.get(), "miniaturize:", static_cast<id>(nullptr));
  EXPECT_EQ(send<BOOL>(w.get(), "isVisible"), NO);
  EXPECT_EQ(send<BOOL>(w.get(), "isMiniaturized"), YES);
}

TEST_F(Windows, SuperviewsAndWindowsHoldWhatTheyContain) {
  objc::boot();
  Owned w = make_window("NSPanel", {{0, 0}, {136, 136}}, 128);
  const long before = macsim::live_objects();
  Owned container = make_view("NSView", {{0, 0}, {136, 136}});
  id top = nullptr, below = nullptr;
  {
    Owned a = make_view("NSView", {{0, 0}, {136, 136}});
    Owned b = make_view("NSVisualEffectView", {{0, 0}, {136, 136}});
    top = a.get();
    below = b.get();
    send(container.get(), "addSubview:", top);
    send(container.get(), "addSubview:positioned:relativeTo:", below, -1l, top);
  }
  send(w.get(), "setContentView:", container.get());
  container.reset();
  auto info = macsim::view_info(send<id>(w.get(), "contentView"));
  ASSERT_EQ(info.subviews.size(), 2u);
  EXPECT_EQ(info.subviews[0], below);  // back to front
  EXPECT_EQ(info.subviews[1], top);
  EXPECT_EQ(send<id>(top, "window"), w.get());
  send(below, "removeFromSuperview");  // its superview held the last reference
  EXPECT_EQ(macsim::view_info(send<id>(w.get(), "contentView")).subviews.size(), 1u);
  Owned plain = make_view("NSView", {{0, 0}, {136, 136}});
  send(w.get(), "setContentView:", plain.get());
  plain.reset();
  EXPECT_EQ(macsim::live_objects(), before);  // only the new content view stays, in place of the old
}

TEST_F(Windows, BrokenViewTreesStopTheProgram) {
  objc::boot();
  Owned parent = make_view("NSView", {{0, 0}, {10, 10}});
  Owned child = make_view("NSView", {{0, 0}, {10, 10}});
  Owned stranger = make_view("NSView", {{0, 0}, {10, 10}});
  EXPECT_DEATH(send(parent.get(), "addSubview:positioned:relativeTo:", child.get(), -1l, stranger.get()),
               "relative to a view that is not a subview");
  send(parent.get(), "addSubview:", child.get());
  EXPECT_DEATH(send(child.get(), "addSubview:", parent.get()), "into one of its own subviews");
  EXPECT_DEATH(send(parent.get(), "addSubview:", static_cast<id>(nullptr)), "addSubview: nil");
}

TEST_F(Windows, MarkedViewsAreDrawnOncePerTurnAndOnlyOnScreen) {
  objc::boot();
  Owned w = make_window("NSPanel", {{0, 0}, {136, 136}}, 128);
  Owned view = probe_view({{0, 0}, {136, 136}});
  send(w.get(), "setContentView:", view.get());
  for (int i = 0; i < 3; ++i) send(view.get(), "setNeedsDisplay:", BOOL(YES));
  macsim::run_loop_turn();
  EXPECT_EQ(seen.draws, 0);  // the panel is not on screen yet
  send(w.get(), "orderFrontRegardless");
  macsim::run_loop_turn();
  macsim::run_loop_turn();
  EXPECT_EQ(seen.draws, 1);
  EXPECT_FALSE(macsim::view_info(view.get()).needs_display);
}

TEST_F(Windows, AClickOnAnInactiveApplicationNeedsAcceptsFirstMouse) {
  objc::boot();
  Owned panel = make_window("NSPanel", {{100, 100}, {136, 136}}, 128);
  Owned view = probe_view({{0, 0}, {136, 136}});
  send(panel.get(), "setContentView:", view.get());
  send(panel.get(), "orderFrontRegardless");

  macsim::mouse_press({168, 168});
  macsim::mouse_move({180, 168});
  macsim::mouse_release();
  EXPECT_TRUE(seen.events.empty());  // the click only brought the panel forward

  seen.accepts_first_mouse = true;
  macsim::mouse_press({168, 168});
  EXPECT_EQ(send<unsigned long>(objc::cls("NSEvent"), "pressedMouseButtons"), 1u);
  macsim::mouse_move({180, 168});
  macsim::mouse_release();
  macsim::mouse_press({20, 20});  // no window there
  macsim::mouse_release();
  EXPECT_EQ(seen.events, (std::vector<std::string>{"mouseDown:", "mouseDragged:", "mouseUp:"}));
  EXPECT_EQ(seen.current_types, (std::vector<unsigned long>{1, 6, 2}));
  CGPoint at = send<CGPoint>(objc::cls("NSEvent"), "mouseLocation");
  EXPECT_EQ(at.x, 20);
  EXPECT_FALSE(macsim::window_info(panel.get())->key);  // a non-activating panel stays as it was
}

// An accessory program's activation while another program is frontmost: from macOS 14 activate
// only asks, and is declined; activateIgnoringOtherApps: NO is declined on every system and YES
// activates on every system. With no other program in front, each activates.
TEST_F(Windows, AnActivationWithAnotherProgramFrontmostIsDeclinedUnlessItIgnoresOtherPrograms) {
  struct Case {
    const char* call;
    int macos_major;
    bool other_in_front;
    bool activates;
  };
  const Case cases[] = {
      {"activate", 14, true, false},
      {"activate", 15, true, false},
      {"activate", 14, false, true},
      {"activateIgnoringOtherApps: NO", 13, true, false},
      {"activateIgnoringOtherApps: NO", 15, true, false},
      {"activateIgnoringOtherApps: NO", 14, false, true},
      {"activateIgnoringOtherApps: YES", 13, true, true},
      {"activateIgnoringOtherApps: YES", 14, true, true},
      {"activateIgnoringOtherApps: YES", 15, true, true},
  };
  objc::boot();
  id app = send<id>(objc::cls("NSApplication"), "sharedApplication");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " on macOS " + std::to_string(c.macos_major) +
                 (c.other_in_front ? " with another program frontmost" : " with none"));
    macsim::desk().macos_major = c.macos_major;
    macsim::another_program_comes_forward({4242, "Preview"});
    if (!c.other_in_front) macsim::desk().frontmost.reset();
    ASSERT_FALSE(macsim::application_active());
    auto& calls = macsim::desk().calls;
    calls.clear();
    const std::string call = c.call;
    if (call == "activate") send(app, "activate");
    else send(app, "activateIgnoringOtherApps:", BOOL(call.ends_with("YES") ? YES : NO));
    EXPECT_EQ(macsim::application_active(), c.activates);
    EXPECT_EQ(calls, std::vector<std::string>{c.activates ? "application activated" : "activation declined: " + call});
  }
}

// A window that a program which is not active makes key and orders front stays behind the
// frontmost program's windows, and is not key until the program is active; ordered front
// regardless, or the key window when the program is granted activation, it comes in front. Another
// program coming forward covers it again; a window above the normal level floats over every
// program's.
TEST_F(Windows, AnInactiveProgramsWindowStaysBehindTheFrontmostProgramUnlessOrderedFrontRegardless) {
  objc::boot();
  Owned window = make_window("NSWindow", {{100, 100}, {300, 200}}, 1);
  Owned second = make_window("NSWindow", {{200, 200}, {300, 200}}, 1);
  Owned floating = make_window("NSPanel", {{0, 0}, {100, 100}}, 128);
  send(floating.get(), "setLevel:", 3L);
  id app = send<id>(objc::cls("NSApplication"), "sharedApplication");
  const auto in_front = [](const Owned& w) { return macsim::window_info(w.get())->in_front; };

  // With no other program in front there is nothing to be behind.
  send(window.get(), "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  EXPECT_TRUE(in_front(window));

  macsim::another_program_comes_forward({4242, "Preview"});
  EXPECT_FALSE(in_front(window));
  EXPECT_TRUE(macsim::window_info(window.get())->visible);
  send(floating.get(), "orderFront:", static_cast<id>(nullptr));
  EXPECT_TRUE(in_front(floating));
  send(window.get(), "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  send(window.get(), "orderFront:", static_cast<id>(nullptr));
  EXPECT_FALSE(in_front(window));
  const auto is_key = [](const Owned& w) { return send<BOOL>(w.get(), "isKeyWindow") == YES; };
  EXPECT_FALSE(is_key(window));
  EXPECT_FALSE(macsim::window_info(window.get())->key);
  send(window.get(), "orderFrontRegardless");
  EXPECT_TRUE(in_front(window));
  EXPECT_FALSE(is_key(window));
  EXPECT_FALSE(macsim::application_active());

  // Activation brings the key window forward, not every window.
  macsim::another_program_comes_forward({4242, "Preview"});
  send(second.get(), "orderFront:", static_cast<id>(nullptr));
  EXPECT_FALSE(in_front(window));
  EXPECT_FALSE(in_front(second));
  send(app, "activateIgnoringOtherApps:", BOOL(YES));
  EXPECT_TRUE(in_front(window));
  EXPECT_TRUE(is_key(window));
  EXPECT_TRUE(macsim::window_info(window.get())->key);
  EXPECT_FALSE(in_front(second));
  // Active, the program orders its windows in front.
  send(second.get(), "orderFront:", static_cast<id>(nullptr));
  EXPECT_TRUE(in_front(second));
}

TEST_F(Windows, ANativeWindowDragFollowsThePointerUntilTheButtonGoesUp) {
  objc::boot();
  Owned w = make_window("NSWindow", {{100, 100}, {300, 200}}, 32775);
  Owned view = probe_view({{0, 0}, {300, 200}});
  send(w.get(), "setContentView:", view.get());
  send(w.get(), "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  send(send<id>(objc::cls("NSApplication"), "sharedApplication"), "activate");
  macsim::mouse_press({150, 150});
  id event = send<id>(send<id>(objc::cls("NSApplication"), "sharedApplication"), "currentEvent");
  ASSERT_NE(event, nullptr);
  send(w.get(), "performWindowDragWithEvent:", event);
  macsim::mouse_move({170, 140});
  macsim::mouse_move({190, 130});
  macsim::mouse_release();
  macsim::mouse_move({400, 400});
  CGRect f = send<CGRect>(w.get(), "frame");
  EXPECT_EQ(f.origin.x, 140);
  EXPECT_EQ(f.origin.y, 80);
  EXPECT_EQ(macsim::window_info(w.get())->window_drags, 1);
  EXPECT_DEATH(send(w.get(), "performWindowDragWithEvent:", event), "while the left button is up");
}

}  // namespace
}  // namespace nk::test
