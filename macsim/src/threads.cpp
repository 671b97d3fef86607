// NSThread: detaching a thread, and whether Cocoa knows that more than one thread uses it. Until a
// program detaches an NSThread, Cocoa takes it for single-threaded and may skip the locks that
// protect its own state; a thread started another way (std::thread, pthread_create) does not tell it.
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>

#include "state.hpp"

namespace macsim {
namespace {

// What +[NSThread isMultiThreaded] answers. Once told, Cocoa stays multithreaded for the life of
// the process, whatever a test resets.
std::atomic<bool> multithreaded{false};

bool is_class_object(id o) { return class_isMetaClass(object_getClass(o)); }

// A method's type encoding without its offsets and qualifiers, as "v@:@".
std::string plain_types(const char* types) {
  std::string out;
  for (const char* p = types; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p)) && !std::strchr("rnNoORV", *p)) out += *p;
  return out;
}

// The new thread sends the selector to the target with the argument and ends. It starts with no
// autorelease pool: a detached thread's method puts its own in place.
void thread_detach(id, SEL, SEL selector, id target, id argument) {
  const char* call = "+[NSThread detachNewThreadSelector:toTarget:withObject:]";
  if (!selector || !target) fail(std::string(call) + ": nil selector or target");
  Method method = class_getInstanceMethod(object_getClass(target), selector);
  if (!method)
    fail(std::string(call) + ": " + object_getClassName(target) + " does not respond to " + sel_getName(selector));
  // The method takes one object and returns nothing.
  if (plain_types(method_getTypeEncoding(method)) != "v@:@")
    fail(std::string(call) + ": " + sel_getName(selector) + " must take one object and return void, not " +
         method_getTypeEncoding(method));
  // The target and the argument are retained while the thread runs (a class needs no retaining).
  if (!is_class_object(target)) retain(target);
  if (argument && !is_class_object(argument)) retain(argument);
  multithreaded = true;
  log_call("NSThread detached");
  std::thread([selector, target, argument] {
    IMP imp = objc_msg_lookup(target, selector);
    fn_cast<void (*)(id, SEL, id)>(imp)(target, selector, argument);
    if (argument && !is_class_object(argument)) release(argument);
    if (!is_class_object(target)) release(target);
  }).detach();
}

}  // namespace

void require_cocoa_threads(const char* what) {
  if (pthread_main_np() == 1 || multithreaded) return;
  fail(std::string(what) + " used on a secondary thread before any NSThread was detached: Cocoa does not know "
       "the program is multithreaded");
}

bool cocoa_multithreaded() { return multithreaded; }

void boot_threads() {
  Class t = begin_class("NSThread", "NSObject");
  def_class(t, "detachNewThreadSelector:toTarget:withObject:", thread_detach);
  end_class(t);
}

}  // namespace macsim
