// macsim's object model: every simulated object starts with isa, a retain count and a pointer to a
// C++ body that holds its state. Helpers to define classes and to send messages from inside macsim.
//
// How a macsim class behaves (follow it in every new file; macsim is stricter than AppKit):
// - Ownership is Cocoa's: alloc/new/copy/init... give +1 (`make`); class-method constructors
//   (stringWith..., colorWith..., fonts, images, statusItemWithLength:) return
//   `autorelease(make(...))`. A getter returns what the object holds, neither retained nor
//   autoreleased. Autoreleasing with no pool on the calling thread stops the program, so a
//   method that would autorelease inside AppKit autoreleases here too.
// - A container holds what it contains: a Ref for one object, a Held for a list (a menu its
//   items, a view its subviews, a window its content view). Targets and delegates are not held.
// - A deallocated object becomes a zombie and stays in memory: any message to it stops the
//   program, as does retaining it or reading its body. A class that must forget an object when it
//   goes (the status bar its items) defines "dealloc", forgets, then calls dealloc_base.
// - Every event macsim delivers (a click, a menu being opened, a menu action, a timer fire,
//   applicationDidFinishLaunching:) runs inside its own Pool, drained afterwards. An input event
//   (click, key) calls note_input; a menu that opens keeps a MenuTracking while it is open, so
//   the run loop runs in its event-tracking mode (both in state.hpp).
// - Methods are added with def/def_class, whose type encoding comes from the C++ signature: use
//   the types AppKit's method has (BOOL, NSInteger = long, NSUInteger = unsigned long, CGFloat =
//   double, CGRect...), since debug builds check every typed send against it. Where AppKit raises
//   on nil (a title, a key equivalent, a string's text), call fail.
#pragma once

#include <objc/message.h>
#include <objc/runtime.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "macsim/system.hpp"
// AppKit's enumeration values have one declaration, shared with the shell that passes them on macOS.
#include "nk/appkit_values.hpp"

namespace macsim {

// Function pointers change type through void(*)(), the form the compiler accepts without a warning.
template <class To, class From>
To fn_cast(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

struct Body {
  virtual ~Body() = default;
};

struct Header {
  Class isa;
  std::atomic<long> rc;
  Body* body;
};

inline Header* header(id o) { return reinterpret_cast<Header*>(o); }

[[noreturn]] void fail(const std::string& what);

// Whether o has been deallocated; a zombie never comes back to life.
bool is_zombie(id o);
// Stops the program: a message (selector) reached a deallocated object.
[[noreturn]] void zombie_used(id o, const char* selector);
// Stops the program: a deallocated object was passed to a macsim method.
[[noreturn]] void zombie_passed(id o);

template <class B>
B* body_of(id o) {
  if (!o) return nullptr;
  if (is_zombie(o)) zombie_passed(o);
  return dynamic_cast<B*>(header(o)->body);
}

id retain(id o);
void release(id o);
id autorelease(id o);

// A new instance (+1) of a named class carrying the given body.
id make(const char* class_name, Body* body);
// NSObject's dealloc: drops the body and turns the object into a zombie.
void dealloc_base(id self);

// Holds one reference and releases it when replaced or destroyed.
class Ref {
 public:
  Ref() = default;
  explicit Ref(id o) : o_(retain(o)) {}
  Ref(const Ref& r) : o_(retain(r.o_)) {}
  Ref& operator=(const Ref& r) {
    set(r.o_);
    return *this;
  }
  ~Ref() { release(o_); }
  void set(id o) {
    id old = o_;
    o_ = retain(o);
    release(old);
  }
  // Takes over a +1 reference.
  void adopt(id o) {
    id old = o_;
    o_ = o;
    release(old);
  }
  id get() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  id o_ = nullptr;
};

// What a container holds, in order: each object retained while it is in the list.
class Held {
 public:
  void add(id o) { items_.emplace_back(o); }
  void insert(std::size_t at, id o) { items_.insert(items_.begin() + static_cast<long>(at), Ref(o)); }
  // Lets go of the object; false when it was not held.
  bool remove(id o) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->get() == o) {
        items_.erase(it);
        return true;
      }
    return false;
  }
  bool contains(id o) const {
    for (const Ref& r : items_)
      if (r.get() == o) return true;
    return false;
  }
  void clear() { items_.clear(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  id at(std::size_t i) const { return items_[i].get(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Ref> items_;
};

// An autorelease pool for the lifetime of the holder, as the run loop keeps around each event.
class Pool {
 public:
  Pool();
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

 private:
  id pool_;
};
// Whether the calling thread has a pool in place.
bool has_pool();

// Stops the program when `what` (a class) is used off the main thread before any NSThread was
// detached: Cocoa would take the program for single-threaded.
void require_cocoa_threads(const char* what);

// NSString helpers.
id ns_string(std::string_view utf8);  // autoreleased
std::string utf8(id ns_string);       // "" for nil
bool is_kind(id o, const char* class_name);

template <class T>
constexpr const char* encoding() {
  if constexpr (std::is_void_v<T>) return "v";
  else if constexpr (std::is_same_v<T, id>) return "@";
  else if constexpr (std::is_same_v<T, SEL>) return ":";
  else if constexpr (std::is_same_v<T, Class>) return "#";
  else if constexpr (std::is_same_v<T, BOOL>) return "C";
  else if constexpr (std::is_same_v<T, int>) return "i";
  else if constexpr (std::is_same_v<T, unsigned>) return "I";
  // NSInteger and NSUInteger are long and unsigned long; 64-bit Apple platforms encode them so.
  else if constexpr (std::is_same_v<T, long>) return "q";
  else if constexpr (std::is_same_v<T, unsigned long>) return "Q";
  else if constexpr (std::is_same_v<T, long long>) return "q";
  else if constexpr (std::is_same_v<T, unsigned long long>) return "Q";
  else if constexpr (std::is_same_v<T, float>) return "f";
  else if constexpr (std::is_same_v<T, double>) return "d";
  else if constexpr (std::is_same_v<T, const char*>) return "r*";
  else if constexpr (std::is_same_v<T, const void*>) return "r^v";
  else if constexpr (std::is_same_v<T, CGPoint>) return "{CGPoint=dd}";
  else if constexpr (std::is_same_v<T, CGSize>) return "{CGSize=dd}";
  else if constexpr (std::is_same_v<T, CGRect>) return "{CGRect={CGPoint=dd}{CGSize=dd}}";
  else if constexpr (std::is_pointer_v<T>) return "^v";
  else static_assert(sizeof(T) == 0, "no type encoding for this type: use the type AppKit's method has");
}

template <class R, class... A>
std::string encoding_of(R (*)(id, SEL, A...)) {
  std::string s = encoding<R>();
  s += "@:";
  ((s += encoding<A>()), ...);
  return s;
}

// Adds an instance method (or a class method when on_class) to a class under construction.
template <class R, class... A>
void def(Class cls, const char* selector, R (*fn)(id, SEL, A...), bool on_class = false) {
  Class target = on_class ? object_getClass(reinterpret_cast<id>(cls)) : cls;
  std::string types = encoding_of(fn);
  class_addMethod(target, sel_registerName(selector), fn_cast<IMP>(fn), types.c_str());
}
template <class R, class... A>
void def_class(Class cls, const char* selector, R (*fn)(id, SEL, A...)) {
  def(cls, selector, fn, true);
}

// Starts a class under construction; bodies of its instances come from make_body (or the
// superclass's when null).
Class begin_class(const char* name, const char* superclass, Body* (*make_body)() = nullptr);
void end_class(Class cls);

template <class R = void, class... A>
R msg(id receiver, const char* selector, A... args) {
  if (!receiver) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  SEL s = sel_registerName(selector);
  IMP imp = objc_msg_lookup(receiver, s);
  return fn_cast<R (*)(id, SEL, A...)>(imp)(receiver, s, args...);
}

inline id class_id(const char* name) { return reinterpret_cast<id>(objc_getClass(name)); }

bool responds(id receiver, const char* selector);

// What macsim_boot registers, one function for each file of classes.
void boot_foundation();
void boot_appkit();
void boot_menus();
void boot_run_loop();
void boot_sound();
void boot_windows();
void boot_events();
void boot_context_menu();
void boot_drawing();
void boot_text();
void boot_webkit();
void boot_bundle();
void boot_threads();
void boot_process_info();

}  // namespace macsim
