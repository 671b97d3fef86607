// The root class, reference counting, autorelease pools and the loud stop for unknown selectors.
#include "object.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace macsim {
namespace {

// Never destroyed: the audio thread, never joined, still makes objects while the process exits.
std::mutex& factory_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<Class, Body* (*)()>& factories() {
  static auto* f = new std::unordered_map<Class, Body* (*)()>;
  return *f;
}

// Each thread's stack of pools; a pool is the list of objects to release when it drains.
thread_local std::vector<std::vector<id>> pools;

// Objects made minus objects deallocated on this thread: what a leak on it grows. The audio
// thread's sounds then never blur the main thread's count.
thread_local long live = 0;

Body* body_for(Class cls) {
  std::lock_guard lock(factory_mutex());
  for (Class c = cls; c; c = class_getSuperclass(c)) {
    auto it = factories().find(c);
    if (it != factories().end()) return it->second ? it->second() : nullptr;
  }
  return nullptr;
}

id alloc_instance(Class cls) {
  id o = class_createInstance(cls, 0);
  if (!o) fail("out of memory");
  new (&header(o)->rc) std::atomic<long>(1);
  header(o)->body = body_for(cls);
  ++live;
  return o;
}

IMP unknown_selector(id receiver, SEL selector) {
  bool is_class = receiver && class_isMetaClass(object_getClass(receiver));
  std::fprintf(stderr, "macsim: unrecognized selector %s sent to %s %s\n", sel_getName(selector),
               is_class ? "class" : "an instance of", receiver ? object_getClassName(receiver) : "nil");
  std::fflush(stderr);
  std::abort();
}

id obj_alloc(id self, SEL) { return alloc_instance(reinterpret_cast<Class>(self)); }
id obj_new(id self, SEL) { return msg<id>(alloc_instance(reinterpret_cast<Class>(self)), "init"); }
id obj_init(id self, SEL) { return self; }
id obj_retain(id self, SEL) { return retain(self); }
void obj_release(id self, SEL) { release(self); }
id obj_autorelease(id self, SEL) { return autorelease(self); }
unsigned long obj_retain_count(id self, SEL) { return static_cast<unsigned long>(header(self)->rc.load()); }
void obj_dealloc(id self, SEL) {
  delete header(self)->body;
  header(self)->body = nullptr;
  object_dispose(self);
  --live;
}
id obj_class(id self, SEL) { return reinterpret_cast<id>(object_getClass(self)); }
id cls_class(id self, SEL) { return self; }
BOOL obj_is_kind(id self, SEL, id cls) {
  for (Class c = object_getClass(self); c; c = class_getSuperclass(c))
    if (reinterpret_cast<id>(c) == cls) return YES;
  return NO;
}
BOOL obj_responds(id self, SEL, SEL s) { return class_respondsToSelector(object_getClass(self), s); }
BOOL obj_is_equal(id self, SEL, id other) { return self == other; }

id pool_init(id self, SEL) {
  pools.emplace_back();
  return self;
}
void pool_drain(id self, SEL) {
  if (!pools.empty()) {
    std::vector<id> objects = std::move(pools.back());
    pools.pop_back();
    for (id o : objects) release(o);
  }
  release(self);
}

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "macsim: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

id retain(id o) {
  if (o) header(o)->rc.fetch_add(1);
  return o;
}

void release(id o) {
  if (!o) return;
  long left = header(o)->rc.fetch_sub(1) - 1;
  if (left == 0) msg(o, "dealloc");
  if (left < 0) fail(std::string("over-release of an instance of ") + object_getClassName(o));
}

id autorelease(id o) {
  if (!o) return o;
  if (pools.empty()) {
    // Like Cocoa, an object autoreleased with no pool in place is leaked.
    return o;
  }
  pools.back().push_back(o);
  return o;
}

id make(const char* class_name, Body* body) {
  Class cls = objc_getClass(class_name);
  if (!cls) fail(std::string("no class ") + class_name);
  id o = class_createInstance(cls, 0);
  if (!o) fail("out of memory");
  new (&header(o)->rc) std::atomic<long>(1);
  header(o)->body = body;
  ++live;
  return o;
}

long live_objects() { return live; }

bool responds(id receiver, const char* selector) {
  return receiver && class_respondsToSelector(object_getClass(receiver), sel_registerName(selector));
}

bool is_kind(id o, const char* class_name) {
  return o && obj_is_kind(o, nullptr, class_id(class_name));
}

Class begin_class(const char* name, const char* superclass, Body* (*make_body)()) {
  Class super = superclass ? objc_getClass(superclass) : Nil;
  Class cls = objc_allocateClassPair(super, name, 0);
  if (!cls) fail(std::string("cannot define ") + name);
  if (!superclass) {
    class_addIvar(cls, "isa", sizeof(Class), 3, "#");
    class_addIvar(cls, "macsim_rc", sizeof(long), 3, "l");
    class_addIvar(cls, "macsim_body", sizeof(void*), 3, "^v");
  }
  if (make_body || !superclass) {
    std::lock_guard lock(factory_mutex());
    factories()[cls] = make_body;
  }
  return cls;
}

void end_class(Class cls) { objc_registerClassPair(cls); }

}  // namespace macsim

using namespace macsim;

extern "C" void macsim_boot(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    __objc_msg_forward2 = unknown_selector;
    Class root = begin_class("NSObject", nullptr);
    def_class(root, "alloc", obj_alloc);
    def_class(root, "new", obj_new);
    def_class(root, "class", cls_class);
    def(root, "init", obj_init);
    def(root, "retain", obj_retain);
    def(root, "release", obj_release);
    def(root, "autorelease", obj_autorelease);
    def(root, "retainCount", obj_retain_count);
    def(root, "dealloc", obj_dealloc);
    def(root, "class", obj_class);
    def(root, "isKindOfClass:", obj_is_kind);
    def(root, "respondsToSelector:", obj_responds);
    def(root, "isEqual:", obj_is_equal);
    end_class(root);

    Class pool = begin_class("NSAutoreleasePool", "NSObject");
    def(pool, "init", pool_init);
    def(pool, "drain", pool_drain);
    def(pool, "release", pool_drain);
    end_class(pool);

    boot_foundation();
    boot_appkit();
    boot_menus();
    boot_run_loop();
    boot_sound();
    boot_windows();
    boot_events();
    boot_context_menu();
    boot_drawing();
    boot_text();
  });
}

// Objects a Cocoa program keeps until it ends (and GCC's runtime's own blocks) are not leaks:
// under AddressSanitizer the simulated desktop's programs skip the exit-time leak check.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
