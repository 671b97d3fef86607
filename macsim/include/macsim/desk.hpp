// The simulated desktop: what a test, or the script of a run, can see and change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <string_view>
#include <vector>

#include "macsim/drawing.hpp"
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

// One posix_spawn the program made; pid 0 when it failed.
struct SpawnedProcess {
  std::string path;
  std::vector<std::string> args;  // argv, the program's name first
  int pid = 0;
};

struct Screen {
  CGRect frame{};
  CGRect visible{};
};

// A key combination: Carbon's virtual key code and modifier bits (cmdKey, optionKey, ...).
struct KeyCombo {
  std::uint32_t key_code = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const KeyCombo&) const = default;
};

// A folder that NSBundle can load, and whether loading makes the update framework's classes known.
struct LoadableBundle {
  std::string path;
  bool loads = true;
  bool has_updater_controller = true;
};

// An activity begun with -[NSProcessInfo beginActivityWithOptions:reason:], in the order begun.
struct Activity {
  unsigned long long options = 0;
  std::string reason;
  bool held = true;    // until endActivity: or until its token is deallocated
  bool ended = false;  // by endActivity:
};

struct Desk {
  // Inputs a test or a script sets.
  // The major version of the macOS imitated: what NSApplication responds to follows it.
  int macos_major = 14;
  double idle_seconds = 0;
  // The frontmost application, another program; while it is set and this program is not active,
  // that program's windows are in front of this one's. another_program_comes_forward sets it as a
  // switch to that program does. While this program is active, it is the frontmost itself.
  std::optional<RunningApp> frontmost;
  std::optional<std::vector<WindowEntry>> windows = std::vector<WindowEntry>{};
  bool screen_capture = false;
  std::vector<Screen> screens{Screen{{{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}}};
  std::set<std::string> missing_symbols;  // SF Symbols the system does not have
  CGPoint mouse{};                  // pointer position in screen coordinates (y upward)
  unsigned long mouse_buttons = 0;  // bit 0 left, bit 1 right: what pressedMouseButtons reads
  std::vector<KeyCombo> hotkeys_taken;     // held by other programs: registering one answers -9878
  OSStatus handler_install_status = 0;     // non-zero: InstallEventHandler answers it and installs nothing
  OSStatus hotkey_register_status = 0;     // non-zero: every RegisterEventHotKey answers it
  std::optional<std::string> executable_path;  // what _NSGetExecutablePath answers; the real path when unset
  std::optional<std::string> private_frameworks_path;  // the main bundle's; none by default
  std::vector<LoadableBundle> bundles;     // folders whose load answers YES; any other answers NO

  // How the application object behaves: a test keeps the process alive.
  bool terminate_exits = true;   // terminate: ends the process after applicationWillTerminate:
  bool run_returns = false;      // run returns right after applicationDidFinishLaunching:

  // What the program did.
  long activation_policy = 0;
  int terminations = 0;
  int status_changes = 0;  // what a status item button shows changed (seen at setTitle:)
  int title_sets = 0;      // setTitle: sent to a status item button, changed or not
  // The significant platform calls in order ("status item made", "timer scheduled", "hot-key handler
  // installed", "hot key registered", "bundle loaded", ...), for checking the order of start-up.
  std::vector<std::string> calls;
  // Called at once, on the calling thread, with each entry as it joins `calls` and with each new
  // look of the status item ("status item: [timer] \" 25:00\""), so a test can look at the
  // program's own state at that moment.
  std::function<void(const std::string&)> watch;
  int screen_capture_requests = 0;  // CGRequestScreenCaptureAccess calls
  // Executables that exist; posix_spawn of any other path fails with ENOENT.
  std::set<std::string> programs;
  std::vector<SpawnedProcess> spawned;
  std::vector<Activity> activities;
};

Desk& desk();

// The user brings another program to the front: it becomes the frontmost application, this program
// is no longer active and each of its windows goes behind that program's.
void another_program_comes_forward(RunningApp app);
// Whether this program is the active one (after an activation it was granted, or a click on one of
// its windows).
bool application_active();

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

// Whether an NSThread was ever detached, so that Cocoa knows more than one thread uses it; from
// then on for the whole process (reset_desk leaves it).
bool cocoa_multithreaded();

// Sounds played through NSSound, in order (any thread).
std::vector<PlayedSound> sounds();
// Every sound played so far stops sounding.
void finish_sounds();
// Every sound played so far stops sounding and leaves the list.
void forget_sounds();

// Carbon hot keys. A label such as "⌃⌥P", "⌥⌘P" or "⌃⌥Space" as key code and modifiers.
std::optional<KeyCombo> key_combo(std::string_view label);
std::string key_label(KeyCombo combo);
// Hot keys the program holds now, in the order registered.
std::vector<KeyCombo> registered_hotkeys();
// Event handlers installed on the application target.
int hotkey_handlers();
// The user presses a combination: queued for the run loop, which calls the handler of a hot key
// registered for it on the main thread. False when the label names no combination.
bool press_hotkey(std::string_view label);
// Delivers the queued presses, each inside an autorelease pool; returns how many reached a handler.
int deliver_hotkey_presses();

// The update framework's stand-in, present once a bundle that has it was loaded.
struct UpdaterControllerInfo {
  bool started = false;
  bool has_updater_delegate = false;
  id user_driver_delegate = nullptr;  // not retained, like the framework's
  int checks = 0;                     // checkForUpdates: received
};
std::vector<UpdaterControllerInfo> updater_controllers();
// The framework's calls to the user driver's delegate of the last controller made, on the main
// thread inside a pool; a missing method is skipped, as the framework does.
bool updater_asks_gentle_reminders();
void updater_will_show_update(std::optional<std::string> display_version, bool user_initiated);
void updater_user_attention();
void updater_session_ends();

// Simulated objects made on the calling thread less those deallocated there: leaks make it grow.
long live_objects();
// Simulated objects made on the calling thread so far.
long made_objects();

// Web views (WKWebView) alive now, in the order they were made.
std::vector<id> web_views();
struct WebViewState {
  CGRect frame{};
  unsigned long autoresizing_mask = 0;
  std::string html;                  // the page last loaded
  int loads = 0;                     // loadHTMLString:baseURL: calls so far
  std::vector<std::string> scripts;  // evaluated since the last load, in order
  bool draws_background = true;
  std::vector<std::string> handlers;  // script-message handler names, in the order added
  std::vector<id> handler_objects;
};
WebViewState web_view_state(id web_view);
// The page posts a message to the named handler: a string, or any JSON value (a non-string body).
// Delivered at once on the calling thread, which must be the main thread, as WebKit does.
void post_page_text(id web_view, std::string_view text, const std::string& handler = "nk");
void post_page_json(id web_view, std::string_view json, const std::string& handler = "nk");
// Hands the messages a browser's pages posted to their handlers; returns how many. The second form
// waits up to the seconds for at least one.
int deliver_page_messages();
int wait_for_page_messages(double seconds);
// Acting on a page in the browser (MACSIM_WEB=chromium): a key by its DOM name ("Escape",
// "ArrowRight", "Tab", "a"), a click in the middle of the first element a CSS selector finds, a PNG
// of the view. False with the reason in `error` when it cannot be done.
bool page_key(id web_view, const std::string& key, std::string& error);
bool page_click(id web_view, const std::string& selector, std::string& error);
bool page_screenshot(id web_view, const std::string& png_path, std::string& error);

// Drops the status items, timers, sounds and delegate: a fresh desktop for the next test.
void reset_desk();

// Transcript of a run (stdout, or the file named by MACSIM_TRANSCRIPT).
void note(const std::string& line);
void set_transcript(bool on);
std::string describe_menu(const std::vector<MenuLine>& lines, int depth = 0);

// Windows and panels not yet deallocated, in order of creation, as the user and a test see them.
struct WindowInfo {
  id window = nullptr;
  bool panel = false;
  CGRect frame{};
  unsigned long style_mask = 0;
  long level = 0;
  unsigned long collection_behavior = 0;
  bool visible = false;  // ordered in and not miniaturized
  // Visible and not covered by the frontmost other program's windows (always, with none in front).
  bool in_front = false;
  bool key = false;  // only while the program is active, as isKeyWindow answers
  bool miniaturized = false;
  bool zoomed = false;
  bool opaque = true;
  Rgba background;
  std::string background_name;  // "clear", "white", "black", or "" for components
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
  int window_drags = 0;  // performWindowDragWithEvent: calls
  id content_view = nullptr;
};
std::vector<WindowInfo> desk_windows();
std::optional<WindowInfo> window_info(id window);  // nothing for what is not a window

struct ViewInfo {
  std::string class_name;
  CGRect frame{};
  id superview = nullptr;
  id window = nullptr;
  std::vector<id> subviews;  // back to front
  bool needs_display = false;
  unsigned long autoresizing = 0;
  double alpha = 1;
  int draws = 0;  // drawRect: calls so far
  DisplayList drawing;  // what the last drawRect: drew
  bool effect = false;  // an NSVisualEffectView, with:
  long material = 0, blending = 0, state = 0;
  DisplayList mask;  // what was drawn into its mask image
};
ViewInfo view_info(id view);
// The first view of that class in any live window, or nil.
id find_view(const char* class_name);

// Pointer input as a person gives it. Each event is one turn of the run loop: delivered inside an
// autorelease pool with currentEvent set, then every view marked for display is drawn once.
// A press goes to the front-most visible window under the point and the deepest view there; moves
// and the release go to the view that got the press.
void mouse_press(CGPoint screen);
void mouse_move(CGPoint screen);  // a dragged event while a button is down
void mouse_release();
// A right click at the point; a context menu it pops up chooses the entry at `choose` (titles
// through submenus), or closes with nothing chosen when `choose` is empty.
void right_click(CGPoint screen, const std::vector<std::string>& choose = {});
// The last context menu shown, as it looked.
std::vector<MenuLine> last_context_menu();
// A PNG of the view's window as it stands on a desktop (light or dark) with a margin around it:
// the views' recorded drawing, visual-effect views as blurred translucent regions inside their
// masks, and the window's shadow. A hidden window shows the desktop alone. False when the view is
// in no window or the file cannot be written.
struct ShotOptions {
  bool dark_desktop = false;
  double scale = 2;    // pixels per point
  double margin = 28;  // points of desktop around the window
};
bool render_png(id view, const std::string& path, const ShotOptions& options = {});

// What `draw` draws into a graphics context of its own, as drawRect: would.
DisplayList record_drawing(const std::function<void()>& draw);

// One turn of the run loop without input: views marked for display are drawn.
void run_loop_turn();

// The event loop of a real run: fires due timers and runs the script named by MACSIM_SCRIPT, one
// command a line (wait, pick, menu, idle, front, press, taken, exe, quit; see the README).
void run_application_loop();

}  // namespace macsim
