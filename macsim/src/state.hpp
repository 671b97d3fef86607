// What the simulated system keeps between calls, shared by macsim's files.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "macsim/desk.hpp"
#include "object.hpp"

namespace macsim {

struct ButtonBody : Body {
  std::string image;  // symbol name of the image set, "" for none
  bool image_template = false;
  Ref image_obj;
  std::optional<std::string> title;
  std::string font;
  long image_position = 0;
  std::string shown;  // what the transcript last showed of the button
};

struct StatusItemBody : Body {
  double length = 0;
  Ref button;
  Ref menu;
};

struct MenuItemBody : Body {
  std::string title;
  bool separator = false;
  SEL action = nullptr;
  id target = nullptr;  // not retained, as in AppKit
  std::string key;
  unsigned long modifiers = NSEventModifierFlagCommand;
  long tag = 0;
  bool enabled = true;
  long state = 0;
  Ref submenu;
  id menu = nullptr;  // the menu holding the item
};

struct MenuBody : Body {
  std::string title;
  Held items;
  id delegate = nullptr;  // not retained
  bool autoenables = true;
  // Items that outlive the menu may join another one.
  ~MenuBody() override {
    for (const Ref& r : items)
      if (auto* b = body_of<MenuItemBody>(r.get())) b->menu = nullptr;
  }
};

struct TimerBody : Body {
  double interval = 0;
  Ref target;
  SEL selector = nullptr;
  Ref user_info;
  bool repeats = false;
  bool valid = true;
  bool default_mode = false;
  bool common_modes = false;
  bool tracking_mode = false;
  double next_fire = 0;  // on the run loop's clock
};

struct Sim {
  Ref app;
  id delegate = nullptr;  // NSApplication does not own its delegate
  std::vector<id> status_items;  // not retained: the status bar does not keep its items alive
  std::vector<Ref> timers;  // the main run loop's timers
  bool tracking = false;    // a menu is open: the run loop runs in its event-tracking mode
  id current_event = nullptr;  // the last event delivered, held by the event file
  bool active = false;         // the application is active
};

Sim& sim();
// Another program's windows are in front of this one's: the desk names a frontmost program and
// this one is not active.
inline bool another_program_frontmost() { return desk().frontmost.has_value() && !sim().active; }
double steady_now();
// The run loop's clock: virtual (moved by tests) until the application loop runs on real time.
double loop_now();
// Runs the main run loop in its current mode until its clock reaches `until`.
int run_loop_until(double until);
// A click, a key or a menu chosen: the seconds since the last input start again from 0.
void note_input();
// While it lives a menu is open and the run loop runs in its event-tracking mode.
class MenuTracking {
 public:
  MenuTracking();
  ~MenuTracking();
  MenuTracking(const MenuTracking&) = delete;
  MenuTracking& operator=(const MenuTracking&) = delete;

 private:
  bool was_tracking_;
};

// One significant platform call, in the desk's list of calls.
inline void log_call(const std::string& what) {
  desk().calls.push_back(what);
  if (desk().watch) desk().watch(what);
}
// Forgets Carbon's handlers, hot keys and queued presses.
void reset_carbon();

}  // namespace macsim
