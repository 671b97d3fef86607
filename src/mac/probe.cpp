// The Probe over CoreGraphics and NSWorkspace.
#include "probe.hpp"

#include <unistd.h>

namespace nk {

double MacProbe::seconds_since_input() {
  return CGEventSourceSecondsSinceLastEventType(kCGEventSourceStateCombinedSessionState, kCGAnyInputEventType);
}

std::optional<FrontApp> MacProbe::frontmost_app() {
  objc::AutoreleasePool pool;
  id workspace = objc::send<id>(objc::cls("NSWorkspace"), "sharedWorkspace");
  id front = objc::send<id>(workspace, "frontmostApplication");
  if (!front) return std::nullopt;
  FrontApp app;
  app.pid = objc::send<int>(front, "processIdentifier");
  if (id name = objc::send<id>(front, "localizedName")) app.name = objc::to_utf8(name);
  return app;
}

std::int64_t MacProbe::own_pid() { return getpid(); }

std::optional<std::int64_t> dict_get_i64(id dictionary, const char* key) {
  objc::Owned name = objc::ns_string(key);
  id value = objc::send<id>(dictionary, "objectForKey:", name.get());
  if (!value || !objc::is_kind_of(value, "NSNumber")) return std::nullopt;
  return objc::send<long long>(value, "longLongValue");
}

std::vector<WindowInfo> MacProbe::window_list() {
  std::vector<WindowInfo> out;
  constexpr CGWindowListOption options = kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements;
  // The list is an NSArray of NSDictionary (toll-free bridged), owned by us.
  objc::Owned list = objc::Owned::adopt(
      reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(CGWindowListCopyWindowInfo(options, kCGNullWindowID)))));
  if (!list) return out;
  objc::AutoreleasePool pool;
  objc::Owned name_key = objc::ns_string("kCGWindowName");
  unsigned long count = objc::send<unsigned long>(list.get(), "count");
  out.reserve(count);
  for (unsigned long i = 0; i < count; ++i) {
    id dict = objc::send<id>(list.get(), "objectAtIndex:", i);
    WindowInfo w;
    w.owner_pid = dict_get_i64(dict, "kCGWindowOwnerPID");
    w.layer = dict_get_i64(dict, "kCGWindowLayer");
    id name = objc::send<id>(dict, "objectForKey:", name_key.get());
    if (name && objc::is_kind_of(name, "NSString")) w.name = objc::to_utf8(name);
    out.push_back(std::move(w));
  }
  return out;
}

bool MacProbe::screen_capture_allowed() { return CGPreflightScreenCaptureAccess(); }

}  // namespace nk
