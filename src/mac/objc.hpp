// C++ over the Objective-C runtime: typed message sends, super-sends, cached selectors, class
// lookup, UTF-8 strings, ownership, and the builder that defines the program's own classes.
#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "system.hpp"

namespace nk::objc {

// Makes the runtime ready (on Linux: macsim's classes); every lookup below does it first.
void boot();

// Registered once per name and cached.
SEL sel(const char* name);
// A class by name; nil when the runtime has none.
Class cls(const char* name);
inline id as_id(Class c) { return reinterpret_cast<id>(c); }

// The type encoding of one C++ type as the runtime writes it on this platform.
template <class T>
constexpr const char* type_code() {
  if constexpr (std::is_void_v<T>) return "v";
  else if constexpr (std::is_same_v<T, id>) return "@";
  else if constexpr (std::is_same_v<T, SEL>) return ":";
  else if constexpr (std::is_same_v<T, Class>) return "#";
  else if constexpr (std::is_same_v<T, bool>) return "B";
  else if constexpr (std::is_same_v<T, signed char>) return "c";
  else if constexpr (std::is_same_v<T, unsigned char>) return "C";
  else if constexpr (std::is_same_v<T, int>) return "i";
  else if constexpr (std::is_same_v<T, unsigned>) return "I";
  else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>) return "q";
  else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>) return "Q";
  else if constexpr (std::is_same_v<T, float>) return "f";
  else if constexpr (std::is_same_v<T, double>) return "d";
  else if constexpr (std::is_same_v<T, CGPoint>) return "{CGPoint=dd}";
  else if constexpr (std::is_same_v<T, CGSize>) return "{CGSize=dd}";
  else if constexpr (std::is_same_v<T, CGRect>) return "{CGRect={CGPoint=dd}{CGSize=dd}}";
  else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) return "*";
  else if constexpr (std::is_pointer_v<T>) return "^v";
  else static_assert(sizeof(T) == 0, "no type encoding for this type");
}

namespace detail {
// Stops the program when the C++ types (codes[0] the result, then the arguments) disagree with
// the type encoding of the method that `lookup` has for s. Nothing to check for a missing method:
// the send itself reports it.
void check_signature(id receiver, Class lookup, SEL s, const char* const* codes, std::size_t count);
}  // namespace detail

// The check debug builds make before every typed send: the C++ signature R(A...) against the
// method's type encoding, by kind and size, tolerant only of qualifiers, offsets and what is the
// same type on this platform (an object of any class, NSInteger as "q" or "l" where long is 64
// bits, structs with the same fields).
template <class R, class... A>
void check_signature(id receiver, Class lookup, SEL s) {
  const char* codes[] = {type_code<R>(), type_code<A>()...};
  detail::check_signature(receiver, lookup, s, codes, 1 + sizeof...(A));
}

namespace detail {
// Function pointers change type through void(*)(), the form the compiler accepts without a warning.
template <class To, class From>
To fn_cast(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// Structs the x86-64 macOS ABI returns through memory go through the _stret sender.
template <class R>
constexpr bool returns_in_memory() {
  // Asked of void too, whose size cannot be taken.
  if constexpr (std::is_class_v<R>) return sizeof(R) > 16;
  else return false;
}

template <class R, class... A>
R call(id receiver, SEL s, A... args) {
#if defined(__APPLE__)
#if defined(__x86_64__)
  if constexpr (returns_in_memory<R>())
    return fn_cast<R (*)(id, SEL, A...)>(objc_msgSend_stret)(receiver, s, args...);
  else
#endif
    return fn_cast<R (*)(id, SEL, A...)>(objc_msgSend)(receiver, s, args...);
#else
  IMP imp = objc_msg_lookup(receiver, s);
  return fn_cast<R (*)(id, SEL, A...)>(imp)(receiver, s, args...);
#endif
}

template <class R, class... A>
R call_super(id receiver, Class superclass, SEL s, A... args) {
  objc_super sup{receiver, superclass};
#if defined(__APPLE__)
#if defined(__x86_64__)
  if constexpr (returns_in_memory<R>())
    return fn_cast<R (*)(objc_super*, SEL, A...)>(objc_msgSendSuper_stret)(&sup, s, args...);
  else
#endif
    return fn_cast<R (*)(objc_super*, SEL, A...)>(objc_msgSendSuper)(&sup, s, args...);
#else
  IMP imp = objc_msg_lookup_super(&sup, s);
  return fn_cast<R (*)(id, SEL, A...)>(imp)(receiver, s, args...);
#endif
}
}  // namespace detail

// [receiver selector args...]; a nil receiver gives a zeroed R.
template <class R = void, class... A>
R send(id receiver, SEL s, A... args) {
  if (!receiver) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
#if !defined(NDEBUG)
  check_signature<R, A...>(receiver, object_getClass(receiver), s);
#endif
  return detail::call<R, A...>(receiver, s, args...);
}
template <class R = void, class... A>
R send(id receiver, const char* selector, A... args) {
  return send<R, A...>(receiver, sel(selector), args...);
}
template <class R = void, class... A>
R send(Class receiver, const char* selector, A... args) {
  return send<R, A...>(as_id(receiver), sel(selector), args...);
}

// [super selector args...] on receiver, looking the method up from superclass.
template <class R = void, class... A>
R send_super(id receiver, Class superclass, const char* selector, A... args) {
  if (!receiver) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  SEL s = sel(selector);
#if !defined(NDEBUG)
  Class lookup = class_isMetaClass(object_getClass(receiver)) ? object_getClass(as_id(superclass)) : superclass;
  check_signature<R, A...>(receiver, lookup, s);
#endif
  return detail::call_super<R, A...>(receiver, superclass, s, args...);
}

// Stops the program when a creation or query gave nil: "{call} returned nil".
id require(id object, const char* call);
// [ClassName alloc], not yet initialised; nil stops the program ("{ClassName} alloc returned nil").
id alloc(const char* class_name);

// One owned reference, released when the holder lets go (Cocoa's alloc/new/copy rule).
class Owned {
 public:
  Owned() = default;
  // Takes over a reference that alloc/new/copy (or a +1 C call) returned.
  static Owned adopt(id o) { return Owned(o); }
  // Takes a new reference to an object owned elsewhere.
  static Owned retain(id o) { return Owned(send<id>(o, "retain")); }
  Owned(const Owned& o) : o_(send<id>(o.o_, "retain")) {}
  Owned(Owned&& o) noexcept : o_(std::exchange(o.o_, nullptr)) {}
  Owned& operator=(Owned o) noexcept {
    std::swap(o_, o.o_);
    return *this;
  }
  ~Owned() { reset(); }
  void reset() {
    if (o_) send(std::exchange(o_, nullptr), "release");
  }
  id get() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  explicit Owned(id o) : o_(o) {}
  id o_ = nullptr;
};

// A new NSString with the UTF-8 text (the text may hold any bytes, NUL included).
Owned ns_string(std::string_view utf8);
// The UTF-8 text of an NSString; "" for nil.
std::string to_utf8(id ns_string);
// Whether o is an instance of the named class or of a subclass.
bool is_kind_of(id o, const char* class_name);

// An autorelease pool for the lifetime of the holder.
class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  id pool_;
};

// Arguments a method's type encoding describes, besides self and _cmd; nothing when unreadable.
std::optional<std::size_t> encoded_argument_count(std::string_view types);

// The type encoding of a method implementation's signature, e.g. "v@:@".
template <class R, class... A>
std::string type_encoding(R (*)(id, SEL, A...)) {
  std::string s = type_code<R>();
  s += "@:";
  ((s += type_code<A>()), ...);
  return s;
}

// Process-wide record of one program class: registered once, then only read.
struct ClassSlot {
  std::once_flag once;
  Class cls = nullptr;
  Class superclass = nullptr;
  std::ptrdiff_t ivars_offset = -1;  // of the "ivars" variable, for a class with instance data
  std::size_t ivars_size = 0;
};

// Defines one program class: a class pair refused for a taken name stops the program; protocols
// the runtime does not know are skipped; each method's argument count must match its selector's
// colons; at most one 8-aligned "ivars" variable.
class ClassBuilder {
 public:
  ClassBuilder(const char* name, const char* superclass);
  ClassBuilder(const ClassBuilder&) = delete;
  ClassBuilder& operator=(const ClassBuilder&) = delete;

  ClassBuilder& protocol(const char* name);
  ClassBuilder& method(const char* selector, IMP imp, const char* types);
  template <class R, class... A>
  ClassBuilder& method(const char* selector, R (*fn)(id, SEL, A...)) {
    std::string types = type_encoding(fn);
    return method(selector, detail::fn_cast<IMP>(fn), types.c_str());
  }
  ClassBuilder& ivars(std::size_t size);
  // Registers the class pair and fills the slot.
  void register_into(ClassSlot& slot);

 private:
  std::string name_;
  Class superclass_;
  Class cls_;
  std::size_t ivars_size_ = 0;
};

// The slot's class, registering it through `define` on first use (from any thread).
Class ensure_class(ClassSlot& slot, void (*define)());

// A new instance (owned): allocated from the slot's class, instance data zeroed, then the
// superclass's initialiser sent as a super call. A nil result stops the program.
template <class... A>
Owned make_instance(ClassSlot& slot, void (*define)(), const char* init, A... args) {
  Class c = ensure_class(slot, define);
  id o = require(send<id>(c, "alloc"), "alloc");
  if (slot.ivars_offset >= 0) std::memset(reinterpret_cast<char*>(o) + slot.ivars_offset, 0, slot.ivars_size);
  return Owned::adopt(require(send_super<id>(o, slot.superclass, init, args...), init));
}

// The instance data of an object of a class with an "ivars" variable.
template <class T>
T* ivars_of(id self, const ClassSlot& slot) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(self) + slot.ivars_offset);
}

}  // namespace nk::objc
