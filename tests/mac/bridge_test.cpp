// The Objective-C bridge on GCC's runtime with macsim's classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <thread>

#include "objc.hpp"

namespace nk::objc {
namespace {

// Only what follows the return type, the receiver '@' and the selector ':' is counted. Frame
// offsets such as 24, 0, 8 and 16, nested struct bodies, a pointer to a struct holding an array,
// the 'r' qualifier, a quoted class name and the block '@?' each leave one argument. nullopt comes
// back when the selector is missing, for an unknown code 'x' and for an unclosed struct.
TEST(Bridge, EncodedArgumentCount) {
  struct Case {
    const char* types;
    std::optional<std::size_t> args;
  };
  const Case cases[] = {
      {"v@:", 0},
      {"v@:@", 1},
      {"v24@0:8@16", 1},
      {"{CGRect={CGPoint=dd}{CGSize=dd}}@:", 0},
      {"v@:{CGRect={CGPoint=dd}{CGSize=dd}}q", 2},
      {"v@:^{Foo=i[4c]}r*", 2},
      {"@@:@\"NSString\"d", 2},
      {"v@:@?", 1},
      {"v@", std::nullopt},
      {"v@:x", std::nullopt},
      {"v@:{CGRect=dd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded_argument_count(c.types), c.args) << c.types;
}

// The encoding comes from the function pointer's C++ type: void gives v, id @, SEL :, double d,
// and CGRect is spelled out with its nested CGPoint and CGSize. Counting rect's encoding back
// gives 2, for its CGRect and double.
TEST(Bridge, TypeEncodingOfASignatureMatchesItsSelector) {
  void (*one)(id, SEL, id) = [](id, SEL, id) {};
  CGRect (*rect)(id, SEL, CGRect, double) = [](id, SEL, CGRect r, double) { return r; };
  EXPECT_EQ(type_encoding(one), "v@:@");
  EXPECT_EQ(type_encoding(rect), "{CGRect={CGPoint=dd}{CGSize=dd}}@:{CGRect={CGPoint=dd}{CGSize=dd}}d");
  EXPECT_EQ(encoded_argument_count(type_encoding(rect)), 2u);
}

// The Cyrillic text and the ⌃⌥ signs check that the UTF-8 round trip keeps multi-byte characters;
// to_utf8 of nil gives an empty string.
TEST(Bridge, StringsRoundTripAndOwnershipReleases) {
  Owned s = ns_string("Сочетание клавиш: ⌃⌥Пробел");
  EXPECT_EQ(to_utf8(s.get()), "Сочетание клавиш: ⌃⌥Пробел");
  EXPECT_EQ(to_utf8(nullptr), "");
  EXPECT_TRUE(is_kind_of(s.get(), "NSString"));
  EXPECT_TRUE(is_kind_of(s.get(), "NSObject"));
  EXPECT_FALSE(is_kind_of(s.get(), "NSNumber"));

  // Copying an Owned retains, bringing the count to 2; moving one does not. The count back at 1
  // after the scope shows that the moved-from second released nothing.
  EXPECT_EQ(send<unsigned long>(s.get(), "retainCount"), 1u);
  {
    Owned second = s;
    EXPECT_EQ(send<unsigned long>(s.get(), "retainCount"), 2u);
    Owned moved = std::move(second);
    EXPECT_EQ(send<unsigned long>(s.get(), "retainCount"), 2u);
  }
  EXPECT_EQ(send<unsigned long>(s.get(), "retainCount"), 1u);
}

TEST(Bridge, AutoreleasePoolReleasesWhatWasAutoreleased) {
  Owned s = ns_string("x");
  {
    AutoreleasePool pool;
    // The extra retain is balanced by autorelease, so the count stays 2 until the pool drains at
    // the closing brace.
    send<id>(send<id>(s.get(), "retain"), "autorelease");
    EXPECT_EQ(send<unsigned long>(s.get(), "retainCount"), 2u);
  }
  EXPECT_EQ(send<unsigned long>(s.get(), "retainCount"), 1u);
}

// A message to nil yields a zeroed value of the requested type, even a struct such as CGRect. A
// void send to nil does nothing and does not stop the test.
TEST(Bridge, NilReceiverGivesZeroedValuesOfAnyType) {
  id none = nullptr;
  EXPECT_EQ(send<id>(none, "anything"), nullptr);
  EXPECT_EQ(send<long>(none, "tag"), 0);
  CGRect r = send<CGRect>(none, "frame");
  EXPECT_EQ(r.origin.x, 0);
  EXPECT_EQ(r.size.height, 0);
  send(none, "setTitle:", none);
}

// A class overriding retainCount, to tell a super-send from a plain send.
ClassSlot COUNTING_CLASS;
// Returning 42, which differs from the 1 that NSObject reports for a fresh instance, tells which
// implementation answered.
unsigned long forty_two(id, SEL) { return 42; }
// Counts the calls to register_counting_class; the test expects one, although make_instance runs
// twice on two threads.
int registrations = 0;
void register_counting_class() {
  ++registrations;
  ClassBuilder("NKTestCounting", "NSObject")
      .protocol("NSObject")
      .protocol("NKNoSuchProtocol")
      .method("retainCount", forty_two)
      .register_into(COUNTING_CLASS);
}

// ivars_offset stays -1 because this builder asked for no instance data. The unknown protocol
// NKNoSuchProtocol does not stop registration.
TEST(Bridge, ClassIsRegisteredOnceAndSuperSendSkipsTheOverride) {
  Owned a = make_instance(COUNTING_CLASS, register_counting_class, "init");
  Owned b;
  std::thread other([&] { b = make_instance(COUNTING_CLASS, register_counting_class, "init"); });
  other.join();
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(objc_lookUpClass("NKTestCounting"), COUNTING_CLASS.cls);
  EXPECT_EQ(send<unsigned long>(a.get(), "retainCount"), 42u);
  // send_super starts the lookup at NSObject, which skips the override and answers 1.
  EXPECT_EQ(send_super<unsigned long>(a.get(), COUNTING_CLASS.superclass, "retainCount"), 1u);
  EXPECT_EQ(COUNTING_CLASS.ivars_offset, -1);
}

struct Record {
  double x;
  std::int32_t n;
  void* p;
};
ClassSlot RECORD_CLASS;
void register_record_class() { ClassBuilder("NKTestRecord", "NSObject").ivars(sizeof(Record)).register_into(RECORD_CLASS); }

// Record mixes a double, an int32 and a pointer, so its block must sit at an offset that is a
// multiple of 8. The instance size must also cover that offset plus the struct.
TEST(Bridge, InstanceDataIsOneAlignedZeroedVariable) {
  Owned o = make_instance(RECORD_CLASS, register_record_class, "init");
  ASSERT_GE(RECORD_CLASS.ivars_offset, 0);
  EXPECT_EQ(RECORD_CLASS.ivars_offset % 8, 0);
  EXPECT_EQ(RECORD_CLASS.ivars_size, sizeof(Record));
  Record* r = ivars_of<Record>(o.get(), RECORD_CLASS);
  EXPECT_EQ(r->x, 0);
  EXPECT_EQ(r->n, 0);
  EXPECT_EQ(r->p, nullptr);
  r->n = 7;
  EXPECT_EQ(ivars_of<Record>(o.get(), RECORD_CLASS)->n, 7);
  EXPECT_GE(class_getInstanceSize(RECORD_CLASS.cls), RECORD_CLASS.ivars_offset + sizeof(Record));
}

void one_arg(id, SEL, id) {}

TEST(BridgeDeathTest, ClassBuilderRefusesATakenNameAndAColonMismatch) {
  // With the threadsafe style, each dying statement runs in a freshly started copy of the test
  // binary, so classes registered earlier in this process do not carry over into the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto register_twice = [] {
    ClassSlot first;
    ClassSlot second;
    ClassBuilder("NKTestTaken", "NSObject").register_into(first);
    ClassBuilder("NKTestTaken", "NSObject").register_into(second);
  };
  EXPECT_DEATH(register_twice(),
      "nuvelara-kwint: cannot create class NKTestTaken");
  // one_arg takes one id after self and _cmd, but "tick" has no colon and "menuCommand:sender:"
  // has two. The builder dies on either mismatch and names the method and class in its message.
  EXPECT_DEATH(ClassBuilder("NKTestColons", "NSObject").method("tick", one_arg),
               "nuvelara-kwint: method tick of NKTestColons: type encoding \"v@:@\"");
  EXPECT_DEATH(ClassBuilder("NKTestColons2", "NSObject").method("menuCommand:sender:", one_arg),
               "method menuCommand:sender: of NKTestColons2");
}

TEST(BridgeDeathTest, UnknownSelectorStopsLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Owned s = ns_string("x");
  // An unknown selector aborts with the selector and the receiver's class named, rather than
  // returning a zeroed value as nil does.
  EXPECT_DEATH(send(s.get(), "noSuchMessage:", static_cast<id>(nullptr)),
               "unrecognized selector noSuchMessage: sent to an instance of NSString");
}

}  // namespace
}  // namespace nk::objc
