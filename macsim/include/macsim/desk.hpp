// The simulated desktop: what a test, or the script of a run, can see and change.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "macsim/system.hpp"

namespace macsim {

// One entry of a menu as the user sees it.
struct MenuLine {
  std::string title;
  bool separator = false;
  bool enabled = true;
  long state = 0;  // 1 shows a check mark
  long tag = 0;
  std::string key;                     // key equivalent
  unsigned long modifiers = 1u << 20;  // Command, AppKit's default
  bool has_action = false;
  bool has_target = false;
  bool has_submenu = false;
  std::vector<MenuLine> submenu;
};

struct PlayedSound {
  float volume = 0;
  std::vector<std::uint8_t> wav;
  double seconds = 0;  // length of the WAV data
};

struct RunningApp {
  std::int64_t pid = 0;
  std::optional<std::string> name;
};

// One entry of the window server's list; absent fields are left out of its dictionary.
struct WindowEntry {
  std::optional<std::int64_t> owner_pid;
  std::optional<std::int64_t> layer;
  std::optional<std::string> name;
  bool name_as_number = false;  // a malformed entry: the name is an NSNumber
};

struct Screen {
  CGRect frame{};
  CGRect visible{};
};

struct Desk {
  // Inputs a test or a script sets.
  double idle_seconds = 0;
  std::optional<RunningApp> frontmost;
  std::optional<std::vector<WindowEntry>> windows = std::vector<WindowEntry>{};
  bool screen_capture = false;
  std::vector<Screen> screens{Screen{{{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}}};
  std::set<std::string> missing_symbols;  // SF Symbols the system does not have

  // How the application object behaves: a test keeps the process alive.
  bool terminate_exits = true;   // terminate: ends the process after applicationWillTerminate:
  bool run_returns = false;      // run returns right after applicationDidFinishLaunching:

  // What the program did.
  long activation_policy = 0;
  int terminations = 0;
  int status_changes = 0;  // what a status item button shows changed (seen at setTitle:)
  int title_sets = 0;      // setTitle: sent to a status item button, changed or not
};

Desk& desk();

// Status item: the first one made on the system status bar.
bool has_status_item();
std::string status_image();  // SF Symbol name, "" when none
bool status_image_template();
std::optional<std::string> status_title();
std::string status_font();         // e.g. "monospaced-digit 13 0"
long status_image_position();
id status_menu();
id application_delegate();

// Opens the status menu (menuNeedsUpdate: first, as AppKit does), closes it and returns what it
// showed. Opening it is a click: the seconds since the last input start again from 0.
std::vector<MenuLine> open_status_menu();
// Opens the status menu and keeps it open for `seconds` of the run loop's clock, the loop running
// in its event-tracking mode meanwhile, then closes it.
std::vector<MenuLine> track_status_menu(double seconds);
// Snapshot of any menu without sending menuNeedsUpdate:.
std::vector<MenuLine> menu_lines(id menu);
// Opens the status menu, follows the titles through submenus and chooses the last one: its action
// goes to its target with the item as sender, once the menu has tracked for `tracking_seconds` and
// closed. False when no enabled item with an action is there.
bool pick(const std::vector<std::string>& path, double tracking_seconds = 0);

// The main run loop. Its clock is virtual, moved only by run_loop_for, until the application loop
// of a real run takes over on real time. While a menu is open it runs in its event-tracking mode:
// timers of the default mode wait, timers of the common modes fire.
// Fires every timer that runs in the current mode once, each in its own pool; returns how many.
int step_timers();
// Moves the clock on by `seconds`, firing each timer as it falls due in the current mode, each in
// its own pool; returns how many fired.
int run_loop_for(double seconds);
double run_loop_clock();
std::string run_loop_mode();  // "kCFRunLoopDefaultMode" or "NSEventTrackingRunLoopMode"
struct TimerInfo {
  double interval;
  bool repeats;
  bool common_modes;
  std::string selector;
  id target;
  double next_fire;  // on the run loop's clock
};
std::vector<TimerInfo> timers();

// Sounds played through NSSound, in order (any thread).
std::vector<PlayedSound> sounds();
// Every sound played so far stops sounding.
void finish_sounds();
// Every sound played so far stops sounding and leaves the list.
void forget_sounds();

// Simulated objects made on the calling thread less those deallocated there: leaks make it grow.
long live_objects();

// Drops the status items, timers, sounds and delegate: a fresh desktop for the next test.
void reset_desk();

// Transcript of a run (stdout, or the file named by MACSIM_TRANSCRIPT).
void note(const std::string& line);
void set_transcript(bool on);
std::string describe_menu(const std::vector<MenuLine>& lines, int depth = 0);

// The event loop of a real run: fires due timers and runs the script named by MACSIM_SCRIPT, one
// command a line (wait, pick, menu, idle, front, quit; see the README).
void run_application_loop();

}  // namespace macsim
