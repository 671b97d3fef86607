// NSProcessInfo's activities: what a program holds to keep App Nap and timer coalescing away.
#include "state.hpp"

namespace macsim {
namespace {

// The token beginActivityWithOptions:reason: returns; its place in the desk's list.
struct ActivityBody : Body {
  std::size_t index = 0;
};

Activity* activity_of(id token) {
  auto* b = body_of<ActivityBody>(token);
  if (!b || b->index >= desk().activities.size()) return nullptr;
  return &desk().activities[b->index];
}

id process_info_shared(id, SEL) {
  static id info = make("NSProcessInfo", nullptr);
  return info;
}

// Foundation raises on a nil reason; here it stops the program. The token comes autoreleased:
// the caller keeps it for as long as the activity lasts.
id process_info_begin(id, SEL, unsigned long long options, id reason) {
  if (!reason) fail("-[NSProcessInfo beginActivityWithOptions:reason:]: nil reason");
  auto* b = new ActivityBody;
  b->index = desk().activities.size();
  desk().activities.push_back(Activity{options, utf8(reason), true, false});
  log_call("activity begun: " + utf8(reason));
  return autorelease(make("_NSActivityAssertion", b));
}

void process_info_end(id, SEL, id token) {
  Activity* a = activity_of(token);
  if (!a) fail("-[NSProcessInfo endActivity:]: not an activity this process began");
  if (a->ended) fail("-[NSProcessInfo endActivity:]: the activity has already ended");
  a->held = false;
  a->ended = true;
  log_call("activity ended: " + a->reason);
}

// A token let go of ends its activity.
void activity_dealloc(id self, SEL) {
  if (Activity* a = activity_of(self); a && a->held) {
    a->held = false;
    log_call("activity dropped: " + a->reason);
  }
  dealloc_base(self);
}

}  // namespace

void boot_process_info() {
  Class info = begin_class("NSProcessInfo", "NSObject");
  def_class(info, "processInfo", process_info_shared);
  def(info, "beginActivityWithOptions:reason:", process_info_begin);
  def(info, "endActivity:", process_info_end);
  end_class(info);

  Class token = begin_class("_NSActivityAssertion", "NSObject");
  def(token, "dealloc", activity_dealloc);
  end_class(token);
  // There from the start of the process, as the system's is.
  process_info_shared(nullptr, nullptr);
}

}  // namespace macsim
