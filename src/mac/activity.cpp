#include "activity.hpp"

#include "engine.hpp"
#include "nk/appkit_values.hpp"

namespace nk {
namespace {

// A napped accessory program's 0.1 s timer may be coalesced to seconds: chimes and the status item
// would come late. An automatic pause must see the user come back in time too.
bool timer_counts(const App& app) {
  const Run run = app.engine.run_state.run;
  return run == Run::running || (run == Run::paused && app.auto_paused);
}

}  // namespace

void follow_timer_activity() {
  bool wanted = false;
  {
    auto app = APP.borrow();
    if (!*app) return;
    wanted = timer_counts(**app);
  }
  auto held = TIMER_ACTIVITY.borrow_mut();
  if (wanted == static_cast<bool>(*held)) return;
  id info = objc::require(objc::send<id>(objc::cls("NSProcessInfo"), "processInfo"), "NSProcessInfo processInfo");
  if (!wanted) {
    objc::send(info, "endActivity:", held->get());
    held->reset();
    return;
  }
  objc::AutoreleasePool pool;
  objc::Owned reason = objc::ns_string("Focus timer running");
  // The token comes autoreleased; letting go of it would end the activity.
  id token = objc::send<id>(info, "beginActivityWithOptions:reason:", NSActivityUserInitiatedAllowingIdleSystemSleep,
                            reason.get());
  *held = objc::Owned::retain(objc::require(token, "beginActivityWithOptions:reason:"));
}

}  // namespace nk
