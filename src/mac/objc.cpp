// The runtime side of the bridge: selector cache, class lookup, strings, pools, class building.
#include "objc.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "nk/appkit_values.hpp"
#include "cell.hpp"

namespace nk::objc {

// On Apple platforms this does nothing; elsewhere it starts macsim before any selector or class is
// looked up.
void boot() {
#if !defined(__APPLE__)
  macsim_boot();
#endif
}

// The mutex makes the cache usable from several threads; the first call for a name registers it,
// and later calls return the cached SEL without registering again.
SEL sel(const char* name) {
  // Never destroyed: cells released at exit still send messages.
  static auto* mutex = new std::mutex;
  static auto* cache = new std::unordered_map<std::string, SEL>;
  std::lock_guard lock(*mutex);
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  // Runs only on a cache miss, so a cached lookup never reaches the runtime.
  boot();
  SEL s = sel_registerName(name);
  cache->emplace(name, s);
  return s;
}

Class cls(const char* name) {
  boot();
  return objc_lookUpClass(name);
}

id require(id object, const char* call) {
  if (!object) stop_program((std::string(call) + " returned nil").c_str());
  return object;
}

id alloc(const char* class_name) {
  id o = send<id>(cls(class_name), "alloc");
  if (!o) stop_program((std::string(class_name) + " alloc returned nil").c_str());
  return o;
}

// The length is passed explicitly, so NUL bytes inside the text are kept; bytes NSString rejects
// as UTF-8 make init return nil, which stops the program. The alloc/init result is already owned,
// so it is adopted and not retained.
Owned ns_string(std::string_view utf8) {
  id s = alloc("NSString");
  s = send<id>(s, "initWithBytes:length:encoding:", static_cast<const void*>(utf8.data()),
               static_cast<unsigned long>(utf8.size()), NSUTF8StringEncoding);
  return Owned::adopt(require(s, "initWithBytes:length:encoding:"));
}

// A nil receiver makes send return a null pointer, which becomes "". The copy ends at the first
// NUL byte.
std::string to_utf8(id ns_string) {
  const char* text = send<const char*>(ns_string, "UTF8String");
  return text ? std::string(text) : std::string();
}

// An unknown class name yields nil, which is checked before any message is sent, so the answer is
// simply false.
bool is_kind_of(id o, const char* class_name) {
  Class c = cls(class_name);
  return o && c && send<BOOL>(o, "isKindOfClass:", c);
}

AutoreleasePool::AutoreleasePool()
    : pool_(send<id>(alloc("NSAutoreleasePool"), "init")) {}

// Objects autoreleased while the holder was alive are released here.
AutoreleasePool::~AutoreleasePool() { send(pool_, "drain"); }

namespace {

// Skips one type in an encoding, with its qualifiers and offset digits; nullptr when malformed.
const char* skip_type(const char* p) {
  while (*p && std::strchr("rnNoORVA", *p)) ++p;
  if (!*p) return nullptr;
  // Counts nested brackets of the same kind and returns the position just past the matching close,
  // or nullptr when the brackets never balance.
  auto skip_nested = [](const char* q, char open, char close) -> const char* {
    int depth = 0;
    for (; *q; ++q) {
      if (*q == open) ++depth;
      else if (*q == close && --depth == 0) return q + 1;
    }
    return nullptr;
  };
  switch (*p) {
    // For example, "{CGRect={CGPoint=dd}{CGSize=dd}}16" is skipped up to the final brace; the
    // offset "16" is removed after the switch.
    case '{': p = skip_nested(p, '{', '}'); break;
    case '(': p = skip_nested(p, '(', ')'); break;
    case '[': p = skip_nested(p, '[', ']'); break;
    // A pointer's pointee is itself a full type, qualifiers included, so the function recurses.
    case '^': p = skip_type(p + 1); break;
    // A bitfield is 'b' followed by its width in bits.
    case 'b':
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
      break;
    // This covers "@" for an object, "@?" for a block, and "@\"NSString\"" for a class name in
    // quotes.
    case '@':
      ++p;
      if (*p == '?') ++p;
      else if (*p == '"') {
        const char* end = std::strchr(p + 1, '"');
        p = end ? end + 1 : nullptr;
      }
      break;
    default:
      // An unknown code makes the whole encoding unreadable, and callers stop or return nothing.
      if (!std::strchr("cislqCISLQfdBv*#:?", *p)) return nullptr;
      ++p;
  }
  if (!p) return nullptr;
  while (*p == '-' || (*p >= '0' && *p <= '9')) ++p;
  // The returned pointer is past the trailing offset digits, where the next type begins.
  return p;
}

// One type of an encoding without its qualifiers and offset digits; integer codes as this
// platform's sizes make them ("l" is 32 bits on Apple's 64-bit platforms, 64 bits on LP64 Linux).
std::string plain_type(const char* begin, const char* end) {
  while (begin < end && std::strchr("rnNoORVA", *begin)) ++begin;
  while (end > begin && (end[-1] == '-' || (end[-1] >= '0' && end[-1] <= '9'))) --end;
  // With qualifiers and offsets removed, "r*16" becomes "*".
  std::string t(begin, end);
  for (char& c : t) {
#if defined(__APPLE__)
    if (c == 'l') c = 'i';
    else if (c == 'L') c = 'I';
#else
    if (c == 'l') c = sizeof(long) == 8 ? 'q' : 'i';
    else if (c == 'L') c = sizeof(long) == 8 ? 'Q' : 'I';
#endif
  }
  return t;
}

// The scalar fields of a struct's encoding, in order, nested structs opened; nothing when the
// encoding names the struct without its fields.
std::optional<std::string> struct_fields(const std::string& t) {
  std::string out;
  bool any_body = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      std::size_t eq = t.find('=', i);
      std::size_t close = t.find_first_of("{}", i + 1);
      // A brace with no '=' before the next brace names the struct without fields, as in
      // "{CGRect}".
      if (eq == std::string::npos || (close != std::string::npos && close < eq)) return std::nullopt;
      any_body = true;
      // Jumps to the '=', which skips the struct's name; the closing braces are dropped by the
      // next branch. "{CGRect={CGPoint=dd}{CGSize=dd}}" gives "dddd".
      i = eq;
    } else if (t[i] != '}') {
      out += t[i];
    }
  }
  if (!any_body) return std::nullopt;
  return out;
}

// Whether a value of the C++ type with this code passes as the encoded type.
bool same_type(const std::string& encoded, const std::string& cpp) {
  if (encoded == cpp) return true;
  // type_code gives "@" for every id, so any class or block encoding is accepted.
  if (cpp == "@") return !encoded.empty() && encoded[0] == '@';  // any class, a block
  // A generic C++ pointer passes for any encoded pointer and for a C string.
  if (cpp == "^v") return !encoded.empty() && (encoded[0] == '^' || encoded == "*");
  if (cpp[0] == '{' && !encoded.empty() && encoded[0] == '{') {
    auto a = struct_fields(encoded);
    auto b = struct_fields(cpp);
    // Structs with identical scalar fields pass under different names, such as an NSRect encoding
    // against CGRect.
    if (a && b) return *a == *b;
    // When either side lacks fields, only the names between '{' and the first '=' or '}' are
    // compared.
    auto name = [](const std::string& t) { return t.substr(1, t.find_first_of("=}") - 1); };
    return name(encoded) == name(cpp);
  }
  return false;
}

}  // namespace

namespace detail {

void check_signature(id receiver, Class lookup, SEL s, const char* const* codes, std::size_t count) {
  Method m = lookup ? class_getInstanceMethod(lookup, s) : nullptr;
  // A missing method is not checked here; the send itself reports it.
  if (!m) return;
  const char* types = method_getTypeEncoding(m);
  if (!types) return;
  std::vector<std::string> encoded;
  for (const char* p = types; *p;) {
    const char* next = skip_type(p);
    if (!next) stop_program(("unreadable type encoding \"" + std::string(types) + "\" of " + sel_getName(s)).c_str());
    encoded.push_back(plain_type(p, next));
    p = next;
  }
  auto where = [&] {
    bool is_class = class_isMetaClass(object_getClass(receiver));
    return std::string("send ") + (is_class ? "+[" : "-[") + class_getName(lookup) + " " + sel_getName(s) + "]: ";
  };
  // The encoding lists the result, self and _cmd before the arguments, while count includes the
  // result. "v@:@" has 4 types, so it has 1 argument, which matches count 2.
  if (encoded.size() < 3 || encoded.size() - 3 != count - 1)
    stop_program((where() + std::to_string(count - 1) + " arguments in the C++ signature, the method's type encoding \"" +
                  types + "\" has " + std::to_string(encoded.size() < 3 ? 0 : encoded.size() - 3))
                     .c_str());
  for (std::size_t i = 0; i < count; ++i) {
    // codes[0] pairs with the encoded result; argument i pairs with encoded[i + 2], which skips
    // self and _cmd.
    const std::string& enc = encoded[i == 0 ? 0 : i + 2];
    if (same_type(enc, codes[i])) continue;
    std::string what = i == 0 ? std::string("the result") : "argument " + std::to_string(i);
    stop_program((where() + what + " is \"" + codes[i] + "\" in the C++ signature but \"" + enc +
                  "\" in the method's type encoding \"" + types + "\"")
                     .c_str());
  }
}

}  // namespace detail

std::optional<std::size_t> encoded_argument_count(std::string_view types) {
  // Copied so that skip_type, which reads up to a NUL, never runs past the end of the view.
  std::string text(types);
  const char* p = text.c_str();
  std::size_t count = 0;
  while (*p) {
    p = skip_type(p);
    if (!p) return std::nullopt;
    ++count;
  }
  // Fewer than three types cannot be a method encoding.
  if (count < 3) return std::nullopt;  // return type, self, _cmd
  return count - 3;
}

ClassBuilder::ClassBuilder(const char* name, const char* superclass) : name_(name) {
  superclass_ = cls(superclass);
  if (!superclass_) stop_program(("superclass " + std::string(superclass) + " of " + name_ + " not found").c_str());
  // No extra bytes are requested; instance data is added only through ivars().
  cls_ = objc_allocateClassPair(superclass_, name, 0);
  if (!cls_) stop_program(("cannot create class " + name_ + ": the name is taken").c_str());
}

ClassBuilder& ClassBuilder::protocol(const char* name) {
  // Protocols the runtime does not know are left out.
  if (Protocol* p = objc_getProtocol(name)) class_addProtocol(cls_, p);
  return *this;
}

ClassBuilder& ClassBuilder::method(const char* selector, IMP imp, const char* types) {
  std::size_t colons = 0;
  // One colon per argument. For example, "setTitle:" with "v@:@" matches, while "setTitle:" with
  // "v@:" stops the program.
  for (const char* c = selector; *c; ++c) colons += *c == ':';
  auto args = encoded_argument_count(types);
  if (!args || *args != colons)
    stop_program(("method " + std::string(selector) + " of " + name_ + ": type encoding \"" + types +
                  "\" does not match the selector's arguments")
                     .c_str());
  // class_addMethod refuses a selector that the class already defines itself.
  if (!class_addMethod(cls_, sel(selector), imp, types))
    stop_program(("cannot add method " + std::string(selector) + " to " + name_).c_str());
  return *this;
}

ClassBuilder& ClassBuilder::ivars(std::size_t size) {
  // A size of zero means no instance data, so a second call with any nonzero size stops the
  // program.
  if (ivars_size_ != 0) stop_program(("class " + name_ + " has one ivars variable only").c_str());
  ivars_size_ = size;
  // The alignment argument is log2 of the byte alignment, so 3 means 8 bytes.
  if (!class_addIvar(cls_, "ivars", size, 3, "^v"))
    stop_program(("cannot add ivars to " + name_).c_str());
  return *this;
}

void ClassBuilder::register_into(ClassSlot& slot) {
  objc_registerClassPair(cls_);
  slot.superclass = superclass_;
  // The offset is read from the registered class; slots of classes without instance data keep the
  // offset at -1, so make_instance does not zero anything.
  if (ivars_size_ != 0) {
    Ivar ivar = class_getInstanceVariable(cls_, "ivars");
    if (!ivar) stop_program(("ivars of " + name_ + " not found").c_str());
    slot.ivars_offset = ivar_getOffset(ivar);
    slot.ivars_size = ivars_size_;
  }
  // The class is written last; ensure_class treats a null class as a define that never registered.
  slot.cls = cls_;
}

Class ensure_class(ClassSlot& slot, void (*define)()) {
  // call_once runs define once, even when several threads ask at the same time; the others wait
  // until it has finished.
  std::call_once(slot.once, define);
  if (!slot.cls) stop_program("class registration left no class");
  return slot.cls;
}

}  // namespace nk::objc
