// Foundation's value classes: NSString, NSNumber, NSArray, NSDictionary, NSData.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <variant>
#include <vector>

#include "foundation.hpp"
#include "state.hpp"

namespace macsim {
namespace {

// The UTF-8 bytes of an NSString; every string method here reads or replaces this text, and
// embedded NUL bytes are kept in it.
struct StringBody : Body {
  std::string text;
};
struct NumberBody : Body {
  // Holds whichever kind the number was made with: integers and BOOLs as long long, doubles as
  // double.
  std::variant<long long, double> value;
  // A double is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2.
  long long as_int() const {
    return std::holds_alternative<long long>(value) ? std::get<long long>(value)
                                                    : static_cast<long long>(std::get<double>(value));
  }
  double as_double() const {
    return std::holds_alternative<double>(value) ? std::get<double>(value)
                                                 : static_cast<double>(std::get<long long>(value));
  }
};
struct ArrayBody : Body {
  std::vector<Ref> items;
};
// Entries stay in the order given, and nothing removes duplicate keys; dict_get scans them in
// order, so the first matching key wins.
struct DictionaryBody : Body {
  std::vector<std::pair<Ref, Ref>> entries;
};
struct DataBody : Body {
  std::vector<std::uint8_t> bytes;
};

StringBody* string_body(id o) { return body_of<StringBody>(o); }

// Counts UTF-16 code units from UTF-8. Continuation bytes (10xxxxxx) are skipped, a lead byte of
// 0xF0 or above starts a four-byte sequence and counts two, and any other byte counts one. So "é"
// (C3 A9) gives 1, and "a😀" (61 F0 9F 98 80) gives 3.
std::size_t utf16_length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

id str_init_bytes(id self, SEL, const void* bytes, unsigned long length, unsigned long encoding) {
  // Only UTF-8 is used by the program.
  if (encoding != NSUTF8StringEncoding) fail("NSString: only UTF-8 is simulated");
  if (!bytes && length > 0) fail("-[NSString initWithBytes:length:encoding:]: NULL bytes");
  // A null pointer with length 0 gives the empty string.
  string_body(self)->text.assign(static_cast<const char*>(bytes), length);
  return self;
}
// AppKit raises on a null C string; here it stops the program.
id str_init_utf8(id self, SEL, const char* text) {
  if (!text) fail("-[NSString initWithUTF8String:]: NULL cString");
  string_body(self)->text = text;
  return self;
}
// The result is autoreleased through ns_string, so a pool must be in place on this thread.
id str_with_utf8(id, SEL, const char* text) {
  if (!text) fail("+[NSString stringWithUTF8String:]: NULL cString");
  return ns_string(text);
}
// UTF8String returns c_str, so text holding a NUL byte reads as ending at the first one.
const char* str_utf8(id self, SEL) { return string_body(self)->text.c_str(); }
unsigned long str_length(id self, SEL) { return utf16_length(string_body(self)->text); }
// NO when other has no string body; otherwise the UTF-8 bytes are compared, so precomposed "é" and
// "e" plus a combining accent are unequal.
BOOL str_equal(id self, SEL, id other) {
  StringBody* o = string_body(other);
  return o && o->text == string_body(self)->text;
}

// The factory methods autorelease their result; make_number below returns a +1 number instead.
id num_with_ll(id, SEL, long long v) {
  auto* b = new NumberBody;
  b->value = v;
  return autorelease(make("NSNumber", b));
}
id num_with_int(id self, SEL s, int v) { return num_with_ll(self, s, v); }
// YES is stored as 1 and NO as 0, so boolValue-style reads see plain integers.
id num_with_bool(id self, SEL s, BOOL v) { return num_with_ll(self, s, v ? 1 : 0); }
id num_with_double(id, SEL, double v) {
  auto* b = new NumberBody;
  b->value = v;
  return autorelease(make("NSNumber", b));
}
long long num_ll(id self, SEL) { return body_of<NumberBody>(self)->as_int(); }
int num_int(id self, SEL) { return static_cast<int>(body_of<NumberBody>(self)->as_int()); }
double num_double(id self, SEL) { return body_of<NumberBody>(self)->as_double(); }
BOOL num_equal(id self, SEL, id other) {
  NumberBody* o = body_of<NumberBody>(other);
  // Both sides are compared as doubles, so a number made from 1 equals one made from 1.0.
  return o && o->as_double() == body_of<NumberBody>(self)->as_double();
}

unsigned long arr_count(id self, SEL) { return body_of<ArrayBody>(self)->items.size(); }
id arr_at(id self, SEL, unsigned long i) {
  auto& items = body_of<ArrayBody>(self)->items;
  if (i >= items.size()) fail("NSArray objectAtIndex: index beyond bounds");
  return items[i].get();
}

// A linear scan: pointer identity first, then isEqual: sent to the stored key with the queried
// key. A missing key gives nil.
id dict_get(id self, SEL, id key) {
  for (auto& [k, v] : body_of<DictionaryBody>(self)->entries)
    if (k.get() == key || msg<BOOL>(k.get(), "isEqual:", key)) return v.get();
  return nullptr;
}
unsigned long dict_count(id self, SEL) { return body_of<DictionaryBody>(self)->entries.size(); }

id data_init_bytes(id self, SEL, const void* bytes, unsigned long length) {
  require_cocoa_threads("NSData");
  auto* p = static_cast<const std::uint8_t*>(bytes);
  // The bytes are copied, so the caller's buffer may go away afterwards.
  body_of<DataBody>(self)->bytes.assign(p, p + length);
  return self;
}
unsigned long data_length(id self, SEL) { return body_of<DataBody>(self)->bytes.size(); }
// The pointer points into the body's vector and stays valid only while the object lives and its
// bytes are unchanged.
const void* data_bytes(id self, SEL) { return body_of<DataBody>(self)->bytes.data(); }

}  // namespace

std::string executable_path() {
  // A path set in desk() takes precedence over the real executable.
  if (desk().executable_path) return *desk().executable_path;
  char buf[PATH_MAX];
  // readlink does not add a terminating NUL, so the string is built from the returned length n. A
  // failure (-1) or an empty result gives "".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The new string comes back from make with a retain count of one, and nothing autoreleases it;
// ns_string adds the autorelease.
id make_string(std::string_view text) {
  auto* b = new StringBody;
  b->text = std::string(text);
  return make("NSString", b);
}

id ns_string(std::string_view text) { return autorelease(make_string(text)); }

// Gives "" for nil or for an object without a string body.
std::string utf8(id o) {
  StringBody* b = string_body(o);
  return b ? b->text : std::string();
}

id make_array(const std::vector<id>& items) {
  auto* b = new ArrayBody;
  for (id o : items) b->items.emplace_back(o);
  return make("NSArray", b);
}

id make_dictionary(const std::vector<std::pair<id, id>>& entries) {
  auto* b = new DictionaryBody;
  for (auto& [k, v] : entries) b->entries.emplace_back(Ref(k), Ref(v));
  return make("NSDictionary", b);
}

id make_number(long long v) {
  auto* b = new NumberBody;
  b->value = v;
  return make("NSNumber", b);
}

// The ids are read straight from the array's Refs; this vector adds no retain of its own, so they
// are good only while the array holds them.
std::vector<id> array_items(id array) {
  std::vector<id> out;
  if (auto* b = body_of<ArrayBody>(array))
    for (auto& r : b->items) out.push_back(r.get());
  return out;
}

std::vector<std::uint8_t> data_bytes_of(id data) {
  auto* b = body_of<DataBody>(data);
  return b ? b->bytes : std::vector<std::uint8_t>();
}

// Each class is given a body factory, so alloc on it yields the matching body. isEqual: and
// isEqualToString: share str_equal.
void boot_foundation() {
  Class s = begin_class("NSString", "NSObject", []() -> Body* { return new StringBody; });
  def(s, "initWithBytes:length:encoding:", str_init_bytes);
  def(s, "initWithUTF8String:", str_init_utf8);
  def_class(s, "stringWithUTF8String:", str_with_utf8);
  def(s, "UTF8String", str_utf8);
  def(s, "length", str_length);
  def(s, "isEqual:", str_equal);
  def(s, "isEqualToString:", str_equal);
  end_class(s);

  Class n = begin_class("NSNumber", "NSObject", []() -> Body* { return new NumberBody; });
  def_class(n, "numberWithLongLong:", num_with_ll);
  def_class(n, "numberWithInt:", num_with_int);
  def_class(n, "numberWithBool:", num_with_bool);
  def_class(n, "numberWithDouble:", num_with_double);
  def(n, "longLongValue", num_ll);
  def(n, "intValue", num_int);
  def(n, "doubleValue", num_double);
  def(n, "isEqual:", num_equal);
  end_class(n);

  Class a = begin_class("NSArray", "NSObject", []() -> Body* { return new ArrayBody; });
  def(a, "count", arr_count);
  def(a, "objectAtIndex:", arr_at);
  end_class(a);

  Class d = begin_class("NSDictionary", "NSObject", []() -> Body* { return new DictionaryBody; });
  def(d, "objectForKey:", dict_get);
  def(d, "count", dict_count);
  end_class(d);

  Class data = begin_class("NSData", "NSObject", []() -> Body* { return new DataBody; });
  def(data, "initWithBytes:length:", data_init_bytes);
  def(data, "length", data_length);
  def(data, "bytes", data_bytes);
  end_class(data);
}

}  // namespace macsim

// bufsize is both input and output. With the path "/usr/bin/app" (12 bytes), 13 are needed for the
// NUL. A bufsize of 10 is set to 13 and -1 is returned with buf untouched; with 13 or more the
// path and its NUL are copied and 0 is returned.
extern "C" int _NSGetExecutablePath(char* buf, std::uint32_t* bufsize) {
  macsim::log_call("executable path read");
  std::string exe = macsim::executable_path();
  if (exe.size() + 1 > *bufsize) {
    *bufsize = static_cast<std::uint32_t>(exe.size() + 1);
    return -1;
  }
  std::memcpy(buf, exe.c_str(), exe.size() + 1);
  return 0;
}
