// Program entry and NKAppDelegate, whose methods only forward to free functions.
#include "app.hpp"

#include "nk/appkit_values.hpp"
#include "status_item.hpp"

namespace nk {
namespace {

// Each of these has the C shape of an Objective-C method (receiver, selector, argument), so the
// class builder can install it, and each only forwards to a free function.
void did_finish_launching(id self, SEL, id) { start_up(self); }
void will_terminate(id, SEL, id) { shut_down(); }
// The delegate passes itself along with the menu being opened, so the menu can be filled for it.
void menu_needs_update(id self, SEL, id menu) { on_menu_needs_update(menu, self); }
void tick_method(id, SEL, id) { on_tick(); }
void menu_command_method(id, SEL, id sender) { menu_command(sender); }

}  // namespace

// make_instance in run_app is handed this function, so the class can be registered before the
// first instance is made.
void register_app_delegate_class() {
  objc::ClassBuilder("NKAppDelegate", "NSObject")
      .protocol("NSObject")
      .protocol("NSApplicationDelegate")
      .method("applicationDidFinishLaunching:", did_finish_launching)
      .method("applicationWillTerminate:", will_terminate)
      .protocol("NSMenuDelegate")
      .method("menuNeedsUpdate:", menu_needs_update)
      .method("tick:", tick_method)
      .method("menuCommand:", menu_command_method)
      .register_into(APP_DELEGATE_CLASS);
}

void run_app() {
  // pthread_main_np returns 1 only on the main thread; on any other thread stop_program is called
  // before AppKit is touched.
  if (pthread_main_np() != 1) stop_program("must run on the main thread");
  objc::Owned app = objc::Owned::retain(
      objc::require(objc::send<id>(objc::cls("NSApplication"), "sharedApplication"), "sharedApplication"));
  // The accessory policy keeps the program out of the Dock and the menu bar; it shows itself
  // through the status item and the disc.
  objc::send<BOOL>(app.get(), "setActivationPolicy:", NSApplicationActivationPolicyAccessory);
  objc::Owned delegate = objc::make_instance(APP_DELEGATE_CLASS, register_app_delegate_class, "init");
  // NSApplication does not retain its delegate, so the local Owned keeps it alive for as long as
  // run runs.
  objc::send(app.get(), "setDelegate:", delegate.get());
  objc::send(app.get(), "run");
  // The loop returned without ending the process: let go of the delegate, then the application.
  delegate.reset();
  app.reset();
}

void bring_program_forward() {
  id app = objc::require(objc::send<id>(objc::cls("NSApplication"), "sharedApplication"),
                         "NSApplication sharedApplication");
  objc::send(app, "activateIgnoringOtherApps:", BOOL(YES));
}

}  // namespace nk
