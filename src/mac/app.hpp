// Program entry, the application delegate, start-up, shutdown, the tick timer, and bringing the
// program forward.
#pragma once

#include <optional>

#include "cell.hpp"
#include "objc.hpp"

namespace nk {

// The shell's objects that live from start-up to the end of the process; each holds its reference.
struct UiHandles {
  objc::Owned panel;      // the disc panel, once the disc is built
  objc::Owned disc_view;  // the disc's view, once the disc is built
  objc::Owned status_item;
  objc::Owned delegate;
  objc::Owned tick_timer;
};

// Empty until start-up fills it, never emptied.
inline MainCell<std::optional<UiHandles>> UI{"UI"};

// The environment switches, each set by its presence alone.
struct Switches {
  bool demo = false;
  bool open_stats = false;
  bool open_settings = false;
};
Switches read_switches();

// Takes the data file's lock for the rest of the process, before anything is read or shown. False
// when another copy holds it: the program then quits. Any other failure is reported and ignored.
bool claim_data_file();

// Runs the program as a menu-bar accessory on the main thread; returns only if the event loop does.
void run_app();

// Makes the program the active one, ahead of the frontmost program, once its window is shown:
// activateIgnoringOtherApps: YES on every macOS. macOS 14 deprecates it for the cooperative activate,
// which it declines for a menu-bar program; sent by selector, the deprecation costs nothing.
void bring_program_forward();

// NKAppDelegate, registered once.
inline objc::ClassSlot APP_DELEGATE_CLASS;
void register_app_delegate_class();

// Detaches one NSThread that ends at once, so that Cocoa knows the program is multithreaded: the
// audio thread is a std::thread, which Cocoa does not see. Main thread, before the audio thread.
void make_cocoa_multithreaded();

// Bodies of the delegate's methods.
void start_up(id delegate);
void shut_down();
void on_tick();

// The repeating 0.1 s timer in the common run-loop modes, sending tick: to the delegate.
objc::Owned schedule_tick_timer(id delegate);

}  // namespace nk
