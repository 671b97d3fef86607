// CoreGraphics' queries and the main-thread test, answered from the desk.
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation.hpp"
#include "state.hpp"

using namespace macsim;

// Answers from the desk's idle_seconds alone, whatever event source or event type is asked about.
extern "C" CFTimeInterval CGEventSourceSecondsSinceLastEventType(CGEventSourceStateID, CGEventType) {
  return desk().idle_seconds;
}

extern "C" CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption, CGWindowID) {
  // With no window list on the desk the call returns NULL, as it can on the system.
  if (!desk().windows) return nullptr;
  // Autoreleasing with no pool stops the program, so the strings, numbers and dictionaries made
  // here get a pool of their own.
  id pool = msg<id>(msg<id>(class_id("NSAutoreleasePool"), "alloc"), "init");
  std::vector<id> dicts;
  for (const WindowEntry& w : *desk().windows) {
    std::vector<std::pair<id, id>> entries;
    if (w.owner_pid) entries.emplace_back(ns_string("kCGWindowOwnerPID"), autorelease(make_number(*w.owner_pid)));
    if (w.layer) entries.emplace_back(ns_string("kCGWindowLayer"), autorelease(make_number(*w.layer)));
    if (w.name)
      entries.emplace_back(ns_string("kCGWindowName"),
                           w.name_as_number ? autorelease(make_number(7)) : ns_string(*w.name));
    dicts.push_back(autorelease(make_dictionary(entries)));
  }
  id list = make_array(dicts);
  // What was autoreleased goes with the drain; the array is handed to the caller, who owns a Copy
  // function's result.
  msg(pool, "drain");
  return reinterpret_cast<CFArrayRef>(list);
}

extern "C" bool CGPreflightScreenCaptureAccess(void) { return desk().screen_capture; }

extern "C" bool CGRequestScreenCaptureAccess(void) {
  ++desk().screen_capture_requests;
  return desk().screen_capture;
}

// On Linux the main thread's thread id equals the process id, so this holds only on the thread
// that started the process.
extern "C" int pthread_main_np(void) { return syscall(SYS_gettid) == getpid() ? 1 : 0; }
