// Loading the update framework, its user driver's delegate and the check the menu starts.
#include "updater.hpp"

#include <cstdio>
#include <utility>

#include "messages.hpp"

namespace nk {
namespace {

BOOL supports_gentle_reminders(id, SEL) { return YES; }

// For a scheduled check, stores the update's display version in PENDING_UPDATE.
void will_show_update(id, SEL, BOOL, id item, id state) {
  // A check the user started shows its own windows: nothing to announce in the menu.
  if (objc::send<BOOL>(state, "userInitiated")) return;
  id version = objc::send<id>(item, "displayVersionString");
  set_pending_update_version(objc::to_utf8(version));
}

// Once the user has attended to the update, the pending version is cleared.
void got_user_attention(id, SEL, id) { set_pending_update_version(std::nullopt); }

// When the update session ends, the pending version is cleared as well, so no stale version stays
// behind.
void will_finish_session(id, SEL) { set_pending_update_version(std::nullopt); }

}  // namespace

void register_updater_delegate_class() {
  objc::ClassBuilder("NKUpdaterDriverDelegate", "NSObject")
      .protocol("NSObject")
      .method("supportsGentleScheduledUpdateReminders", supports_gentle_reminders)
      .method("standardUserDriverWillHandleShowingUpdate:forUpdate:state:", will_show_update)
      .method("standardUserDriverDidReceiveUserAttentionForUpdate:", got_user_attention)
      .method("standardUserDriverWillFinishUpdateSession", will_finish_session)
      .register_into(UPDATER_DELEGATE_CLASS);
}

void set_pending_update_version(std::optional<std::string> version) {
  *PENDING_UPDATE.borrow_mut() = std::move(version);
}

void load_updater() {
  // Each missing piece returns early and leaves UPDATER_SLOT empty, so check_for_updates then does
  // nothing. A missing frameworks folder or bundle is silent. A failed load or a missing class
  // prints one line.
  objc::AutoreleasePool pool;
  id main = objc::require(objc::send<id>(objc::cls("NSBundle"), "mainBundle"), "mainBundle");
  id frameworks = objc::send<id>(main, "privateFrameworksPath");
  if (!frameworks) return;
  const std::string path = objc::to_utf8(frameworks) + "/" + update_framework_name + ".framework";
  objc::Owned path_text = objc::ns_string(path);
  id found = objc::send<id>(objc::cls("NSBundle"), "bundleWithPath:", path_text.get());
  if (!found) return;
  objc::Owned bundle = objc::Owned::retain(found);
  if (!objc::send<BOOL>(bundle.get(), "load")) {
    say("updater: cannot load " + shown_path(path));
    return;
  }
  if (!objc::cls(updater_controller_class)) {
    say(std::string("updater: ") + updater_controller_class + " missing");
    return;
  }
  // make_instance is handed the registering function together with the class slot.
  objc::Owned delegate = objc::make_instance(UPDATER_DELEGATE_CLASS, register_updater_delegate_class, "init");
  const char* init = "initWithStartingUpdater:updaterDelegate:userDriverDelegate:";
  // YES starts the updater at once, and the updater delegate is nil. The driver delegate is stored
  // next to the controller in Updater because the controller does not keep it alive. The
  // alloc/init result is adopted as owned.
  id controller = objc::require(objc::send<id>(objc::alloc(updater_controller_class), init, BOOL(YES),
                                               static_cast<id>(nullptr), delegate.get()),
                                init);
  *UPDATER_SLOT.borrow_mut() = Updater{objc::Owned::adopt(controller), std::move(delegate)};
}

void check_for_updates() {
  // Takes only a shared borrow, and does nothing before an updater has loaded.
  auto slot = UPDATER_SLOT.borrow();
  if (*slot) objc::send((*slot)->controller.get(), "checkForUpdates:", static_cast<id>(nullptr));
}

}  // namespace nk
