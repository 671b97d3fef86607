// The root class, reference counting, zombies, autorelease pools and the loud stop for unknown
// selectors.
#include "object.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "leak_suppressions.hpp"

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
struct PoolFrame {
  id pool;
  std::vector<id> objects;
};
thread_local std::vector<PoolFrame> pools;

// The retain count of a deallocated object: far below zero, so a retain or release of it shows.
constexpr long zombie_count = LONG_MIN / 2;
constexpr const char* zombie_prefix = "_NSZombie_";

// One zombie class per class, made when its first instance goes: a root class with no methods, so
// every message to a zombie reaches unknown_selector.
std::mutex& zombie_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Every zombie, never let go.
std::vector<id>& zombies() {
  static auto* z = new std::vector<id>;
  return *z;
}

Class zombie_class_for(Class cls) {
  static auto* classes = new std::unordered_map<Class, Class>;
  std::lock_guard lock(zombie_mutex());
  auto it = classes->find(cls);
  if (it != classes->end()) return it->second;
  std::string name = std::string(zombie_prefix) + class_getName(cls);
  Class zombie = objc_getClass(name.c_str());
  if (!zombie) {
    zombie = objc_allocateClassPair(Nil, name.c_str(), 0);
    if (!zombie) fail("cannot define " + name);
    class_addIvar(zombie, "isa", sizeof(Class), 3, "#");
    objc_registerClassPair(zombie);
  }
  classes->emplace(cls, zombie);
  return zombie;
}

// The class a zombie was an instance of.
const char* original_class_name(id o) {
  const char* name = object_getClassName(o);
  std::size_t n = std::strlen(zombie_prefix);
  return std::strncmp(name, zombie_prefix, n) == 0 ? name + n : name;
}

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

// Objects made minus objects deallocated on this thread: what a leak on it grows. The audio
// thread's sounds then never blur the main thread's count.
thread_local long live = 0;
// Objects made on this thread, ever.
thread_local long made = 0;

Body* body_for(Class cls) {
  std::lock_guard lock(factory_mutex());
  for (Class c = cls; c; c = class_getSuperclass(c)) {
    auto it = factories().find(c);
    if (it != factories().end()) return it->second ? it->second() : nullptr;
  }
  return nullptr;
}

id alloc_instance(Class cls, Body* body) {
  id o = class_createInstance(cls, 0);
  if (!o) fail("out of memory");
  new (&header(o)->rc) std::atomic<long>(1);
  header(o)->body = body;
  ++live;
  ++made;
  return o;
}
id alloc_instance(Class cls) { return alloc_instance(cls, body_for(cls)); }

IMP unknown_selector(id receiver, SEL selector) {
  if (receiver && is_zombie(receiver)) zombie_used(receiver, sel_getName(selector));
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
void obj_dealloc(id self, SEL) { dealloc_base(self); }
id obj_class(id self, SEL) { return reinterpret_cast<id>(object_getClass(self)); }
id cls_class(id self, SEL) { return self; }
BOOL obj_is_kind(id self, SEL, Class cls) {
  for (Class c = object_getClass(self); c; c = class_getSuperclass(c))
    if (c == cls) return YES;
  return NO;
}
BOOL obj_responds(id self, SEL, SEL s) { return class_respondsToSelector(object_getClass(self), s); }
BOOL obj_is_equal(id self, SEL, id other) { return self == other; }

id pool_init(id self, SEL) {
  require_cocoa_threads("NSAutoreleasePool");
  pools.push_back(PoolFrame{self, {}});
  return self;
}
// Pools nest: only the innermost pool of the thread that made it may drain. What is autoreleased
// while it drains goes into it too and is released before it goes.
void pool_drain(id self, SEL) {
  if (pools.empty() || pools.back().pool != self)
    fail(std::string("NSAutoreleasePool drained ") +
         (pools.empty() ? "on a thread with no pool" : "out of order or on another thread"));
  while (!pools.back().objects.empty()) {
    std::vector<id> objects = std::move(pools.back().objects);
    pools.back().objects.clear();
    for (id o : objects) release(o);
  }
  pools.pop_back();
  release(self);
}

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "macsim: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

bool is_zombie(id o) {
  return o && !class_isMetaClass(object_getClass(o)) && header(o)->rc.load() < zombie_count / 2;
}

void zombie_used(id o, const char* selector) {
  char line[512];
  std::snprintf(line, sizeof line, "-[%s %s]: message sent to deallocated instance %p", original_class_name(o),
                selector, static_cast<void*>(o));
  fail(line);
}

void zombie_passed(id o) {
  char line[512];
  std::snprintf(line, sizeof line, "a deallocated instance %p of %s was used as an argument", static_cast<void*>(o),
                original_class_name(o));
  fail(line);
}

id retain(id o) {
  if (o && header(o)->rc.fetch_add(1) <= 0) zombie_used(o, "retain");
  return o;
}

void release(id o) {
  if (!o) return;
  long left = header(o)->rc.fetch_sub(1) - 1;
  if (left == 0) msg(o, "dealloc");
  if (left < 0) zombie_used(o, "release");
}

id autorelease(id o) {
  if (!o) return o;
  if (is_zombie(o)) zombie_used(o, "autorelease");
  // Cocoa would leak it and carry on; here the missing pool stops the program.
  if (pools.empty())
    fail(std::string("-[") + object_getClassName(o) + " autorelease]: no autorelease pool in place on " +
         (on_main_thread() ? "the main thread" : "a secondary thread"));
  pools.back().objects.push_back(o);
  return o;
}

bool has_pool() { return !pools.empty(); }

Pool::Pool() : pool_(msg<id>(msg<id>(class_id("NSAutoreleasePool"), "alloc"), "init")) {}
Pool::~Pool() { msg(pool_, "drain"); }

id make(const char* class_name, Body* body) {
  Class cls = objc_getClass(class_name);
  if (!cls) fail(std::string("no class ") + class_name);
  return alloc_instance(cls, body);
}

// The memory stays: a later message finds the zombie, never a reused block. The zombie is kept in a
// list, so the exit-time leak check sees memory kept on purpose; its variables are cleared, so what
// its class forgot to let go in dealloc still shows as a leak.
void dealloc_base(id self) {
  delete header(self)->body;
  header(self)->body = nullptr;
  Class cls = object_getClass(self);
  const std::size_t size = class_getInstanceSize(cls);
  if (size > sizeof(Header)) std::memset(reinterpret_cast<char*>(self) + sizeof(Header), 0, size - sizeof(Header));
  Class zombie = zombie_class_for(cls);
  {
    std::lock_guard lock(zombie_mutex());
    zombies().push_back(self);
  }
  header(self)->rc.store(zombie_count);
  object_setClass(self, zombie);
  --live;
}

long live_objects() { return live; }
long made_objects() { return made; }

bool responds(id receiver, const char* selector) {
  if (is_zombie(receiver)) zombie_used(receiver, "respondsToSelector:");
  return receiver && class_respondsToSelector(object_getClass(receiver), sel_registerName(selector));
}

bool is_kind(id o, const char* class_name) {
  if (is_zombie(o)) zombie_used(o, "isKindOfClass:");
  return o && obj_is_kind(o, nullptr, objc_getClass(class_name));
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
    boot_webkit();
    boot_bundle();
    boot_threads();
    boot_process_info();
  });
}

// The exit-time leak check of sanitizer builds skips only what macsim/lsan.supp names: memory kept
// on purpose until the process ends.
extern "C" const char* __lsan_default_suppressions() { return kLeakSuppressions; }
