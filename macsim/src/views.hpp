// What windows, views, events and colours keep, shared by macsim's window, event and drawing files.
#pragma once

#include <string>
#include <vector>

#include "macsim/drawing.hpp"
#include "state.hpp"

namespace macsim {

struct ColorBody : Body {
  Rgba rgba;
  std::string name;  // "clear", "white", "black" or "" for components
};

struct FontBody : Body {
  std::string description;
  double size = 0;
  double weight = 0;
};

struct ImageBody : Body {
  std::string symbol;  // an SF Symbol's name, "" for a drawn image
  bool is_template = false;
  CGSize size{};
  bool focused = false;
  DisplayList drawing;  // what was drawn while it had the focus
};

struct ViewBody : Body {
  id self = nullptr;
  CGRect frame{};
  id superview = nullptr;  // not retained: the superview holds this view
  id window = nullptr;     // set on a window's content view only
  std::vector<Ref> subviews;
  bool needs_display = false;
  unsigned long autoresizing = 0;
  bool wants_layer = false;
  double alpha = 1;
  int draws = 0;         // drawRect: calls so far
  DisplayList drawing;   // what the last drawRect: drew
  ~ViewBody() override;
};

struct EffectViewBody : ViewBody {
  long material = 0;
  long blending = 0;
  long state = 0;
  Ref mask_image;
};

struct WindowBody : Body {
  id self = nullptr;
  bool panel = false;
  CGRect frame{};
  unsigned long style_mask = 0;
  long level = 0;
  unsigned long collection_behavior = 0;
  bool ordered_in = false;
  // In front of the frontmost other program's windows: ordered in regardless, or while no other
  // program was in front, or the key window when the program became active.
  bool before_other_programs = false;
  // Made key last; a program that is not active has no key window until it is.
  bool key = false;
  bool miniaturized = false;
  bool zoomed = false;
  CGRect unzoomed_frame{};
  bool opaque = true;
  Ref background;
  bool has_shadow = true;
  int shadow_invalidations = 0;
  bool movable_by_background = false;
  bool released_when_closed = true;
  bool hides_on_deactivate = false;
  bool floating_panel = false;
  bool becomes_key_only_if_needed = false;
  bool titlebar_transparent = false;
  long title_visibility = 0;
  std::string title;
  CGSize min_size{};
  double alpha = 1;
  int window_drags = 0;
  Ref content_view;
  ~WindowBody() override;
};

struct EventBody : Body {
  unsigned long type = 0;
  CGPoint location_in_window{};
  CGPoint screen{};
  id window = nullptr;  // not retained
  long click_count = 1;
};

ViewBody* view_body(id view);
WindowBody* window_body(id window);
id window_of_view(id view);
// Sends drawRect: to every view of an on-screen window that needs display, each with its own
// recording context; one pass per turn of the run loop.
void display_pending_views();
// performWindowDragWithEvent:: the window follows the pointer until the left button goes up.
void begin_window_drag(id window, id event);

// While alive, drawing goes to the list (nested scopes restore the one before: NSImage lockFocus).
class RecordingScope {
 public:
  explicit RecordingScope(DisplayList* list);
  ~RecordingScope();
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;

 private:
  DisplayList* previous_;
};
// What was drawn into an NSImage while it had the focus; empty for nil.
DisplayList image_drawing(id image);
CGSize image_size(id image);
Rgba color_rgba(id color);
// Appends to the current drawing; with no graphics context the call stops the program.
void record(const char* call, DrawOp op);

void reset_windows();
// The program became active: its key window comes in front of the other programs' windows.
void key_window_comes_forward();
// Another program came to the front: every window of this program is behind its windows.
void windows_go_behind();
// A script line about a view (click, drag, rightclick, shot); not_mine for any other word.
enum class PointerCommand { not_mine, done, bad };
PointerCommand run_pointer_command(const std::string& word, const std::string& rest);
void reset_events();
// On-screen windows, the one a click reaches first (highest level, then latest ordered in) first.
std::vector<id> windows_front_to_back();

}  // namespace macsim
