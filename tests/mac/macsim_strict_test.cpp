// macsim fails where macOS would: small programs on the simulated system (not the shell) that make
// one mistake each, and the ownership and run-loop rules a program may rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "macsim/desk.hpp"
#include "app.hpp"
#include "cell.hpp"
#include "nk/appkit_values.hpp"
#include "objc.hpp"

namespace nk::objc {
namespace {

// The string comes back with the single reference that alloc and init give. Callers either hand it
// to Owned::adopt or release it themselves, as the mistakes below do on purpose.
id make_string(const char* text) {
  return require(send<id>(alloc("NSString"), "initWithUTF8String:", text), "initWithUTF8String:");
}

// The smallest WAV file NSSound takes: a format chunk and no samples.
id silent_wav() {
  // The array is static, so its bytes stay in place for every call. Only a pointer and the byte
  // count sizeof gives are passed to initWithBytes:length:.
  static const unsigned char wav[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16,  0,   0,   0,   1,  0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0,
                                      2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  // Like make_string, the NSData comes from alloc and init and belongs to the caller. One mistake
  // releases it on a second thread; a_sound adopts it.
  return send<id>(alloc("NSData"), "initWithBytes:length:", static_cast<const void*>(wav), sizeof wav);
}

// Read as unsigned long to match NSUInteger. The tests below use it to prove exactly who holds a
// reference once a pool has drained.
unsigned long retain_count(id o) { return send<unsigned long>(o, "retainCount"); }

// One program that must stop the process. line is a regular expression matched against the dying
// process's standard error, which is why brackets, plus signs and parentheses are escaped.
struct Mistake {
  const char* name;
  std::function<void()> program;
  const char* line;  // what the program's one line on standard error says
};

// EXPECT_DEATH runs each program in a child process. The child must exit abnormally, and its
// standard error must contain a match for the case's pattern.
TEST(MacsimStrictDeathTest, EachMistakeStopsTheProgramWithItsLine) {
  // Each test runs in a process of its own with no other thread yet: a fork is safe and quick.
  GTEST_FLAG_SET(death_test_style, "fast");
  // A match may fall anywhere in standard error. Some patterns therefore give only the telling
  // part of the line, for example just "length must take one object and return void".
  const Mistake mistakes[] = {
      {"message to a released object",
       [] {
         // make_string leaves one reference, so the single release below frees the string. Any
         // message after that reaches a deallocated instance.
         id s = make_string("gone");
         send(s, "release");
         send<unsigned long>(s, "length");
       },
       "macsim: -\\[NSString length\\]: message sent to deallocated instance 0x"},
      {"a released object retained again",
       [] {
         id s = make_string("gone");
         send(s, "release");
         // Here the failing message is retain itself. Taking a new reference to a freed object is
         // caught, just as any other message is.
         Owned::retain(s);
       },
       "macsim: -\\[NSString retain\\]: message sent to deallocated instance"},
      {"a released object released again",
       [] {
         id s = make_string("gone");
         send(s, "release");
         // The second release is reported as a message to a deallocated instance, not as a count
         // going below zero.
         send(s, "release");
       },
       "-\\[NSString release\\]: message sent to deallocated instance"},
      {"a released item added to a menu",
       [] {
         Owned menu = Owned::adopt(send<id>(alloc("NSMenu"), "init"));
         Owned title = Owned::adopt(make_string("x"));
         // The title string also serves as the key equivalent; it is only an argument, not the
         // object the case is about.
         id item = send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(),
                            static_cast<SEL>(nullptr), title.get());
         // The item's one reference is dropped before addItem:. The menu is therefore handed a
         // dead object, and the argument check names its class.
         send(item, "release");
         send(menu.get(), "addItem:", item);
       },
       "macsim: a deallocated instance 0x[0-9a-f]+ of NSMenuItem was used as an argument"},
      {"autorelease with no pool on the main thread",
       [] { send<id>(make_string("loose"), "autorelease"); },
       "macsim: -\\[NSString autorelease\\]: no autorelease pool in place on the main thread"},
      {"a convenience constructor with no pool on the main thread",
       [] { send<id>(cls("NSNumber"), "numberWithInt:", 7); },
       "macsim: -\\[NSNumber autorelease\\]: no autorelease pool in place on the main thread"},
      {"autorelease with no pool on a second thread",
       [] {
         // numberWithDouble: is a convenience constructor and autoreleases its result. The new
         // thread has no pool of its own, and the main thread's pools do not count for it.
         std::thread other([] { send<id>(cls("NSNumber"), "numberWithDouble:", 0.5); });
         other.join();
       },
       "macsim: -\\[NSNumber autorelease\\]: no autorelease pool in place on a secondary thread"},
      {"a sound played with no pool on a second thread",
       [] {
         // The program is marked multithreaded first, so the thread gets past the "before any
         // NSThread was detached" check that the next three cases trip. It then fails only on the
         // missing pool.
         make_cocoa_multithreaded();
         std::thread other([] {
           // require takes the init's result along with the selector's name, so a sound that fails
           // to initialise is told apart from the missing-pool failure expected here.
           id sound = require(send<id>(alloc("NSSound"), "initWithData:", silent_wav()), "initWithData:");
           send<BOOL>(sound, "play");
         });
         other.join();
       },
       "no autorelease pool in place on a secondary thread"},
      // A std::thread does not tell Cocoa that the program is multithreaded; only an NSThread does.
      {"a pool on a second thread before any NSThread was detached",
       [] { std::thread([] { AutoreleasePool pool; }).join(); },
       "macsim: NSAutoreleasePool used on a secondary thread before any NSThread was detached"},
      {"data made on a second thread before any NSThread was detached",
       [] { std::thread([] { send(silent_wav(), "release"); }).join(); },
       "macsim: NSData used on a secondary thread before any NSThread was detached"},
      {"a sound made on a second thread before any NSThread was detached",
       [] {
         // The data is made on the main thread. Only the sound's creation happens on the second
         // thread, so the error names NSSound rather than NSData.
         Owned data = Owned::adopt(silent_wav());
         std::thread([&data] { send<id>(alloc("NSSound"), "initWithData:", data.get()); }).join();
       },
       "macsim: NSSound used on a secondary thread before any NSThread was detached"},
      {"a thread detached with a selector the target lacks",
       [] {
         Owned target = Owned::adopt(make_string("x"));
         // NSString has no noSuchMethod:. The detach is refused at once, before any thread starts.
         send(cls("NSThread"), "detachNewThreadSelector:toTarget:withObject:", sel("noSuchMethod:"), target.get(),
              static_cast<id>(nullptr));
       },
       "macsim: \\+\\[NSThread detachNewThreadSelector:toTarget:withObject:\\]: NSString does not respond to "
       "noSuchMethod:"},
      {"a thread detached with a selector that is not void and of one object",
       [] {
         Owned target = Owned::adopt(make_string("x"));
         // NSString does answer length, but it takes no object and returns a value. A detached
         // thread's selector must take exactly one object argument and return void.
         send(cls("NSThread"), "detachNewThreadSelector:toTarget:withObject:", sel("length"), target.get(),
              static_cast<id>(nullptr));
       },
       "length must take one object and return void"},
      {"a status item nobody retains",
       [] {
         id item = nullptr;
         {
           AutoreleasePool pool;
           id bar = send<id>(cls("NSStatusBar"), "systemStatusBar");
           // statusItemWithLength: returns an autoreleased item that nothing here retains. The
           // pool drains at the closing brace, so the button message reaches a freed item; the
           // status bar holds no reference of its own.
           item = send<id>(bar, "statusItemWithLength:", CGFloat(-1));
         }
         send<id>(item, "button");
       },
       "macsim: -\\[NSStatusItem button\\]: message sent to deallocated instance"},
      {"a timer added for a mode macsim does not run",
       [] {
         AutoreleasePool pool;
         Owned mode = Owned::adopt(make_string("NSModalPanelRunLoopMode"));
         id timer = send<id>(cls("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", 1.0,
                             static_cast<id>(nullptr), sel("fire:"), static_cast<id>(nullptr), BOOL(NO));
         // NSModalPanelRunLoopMode is not among the modes macsim runs, so a timer added for it
         // could never fire, and the addTimer:forMode: call itself stops the program.
         send(send<id>(cls("NSRunLoop"), "mainRunLoop"), "addTimer:forMode:", timer, mode.get());
       },
       "macsim: NSRunLoop addTimer:forMode: with a mode macsim does not run: NSModalPanelRunLoopMode"},
      {"pools drained out of order",
       [] {
         id outer = send<id>(alloc("NSAutoreleasePool"), "init");
         id inner = send<id>(alloc("NSAutoreleasePool"), "init");
         // Pools must drain innermost first. Draining the outer one while the inner is still open
         // is the mistake the check reports.
         send(outer, "drain");
         send(inner, "drain");
       },
       "macsim: NSAutoreleasePool drained out of order or on another thread"},
      {"an activity ended twice",
       [] {
         AutoreleasePool pool;
         Owned reason = Owned::adopt(make_string("work"));
         id info = send<id>(cls("NSProcessInfo"), "processInfo");
         id token = send<id>(info, "beginActivityWithOptions:reason:", NSActivityUserInitiatedAllowingIdleSystemSleep,
                             reason.get());
         send(info, "endActivity:", token);
         // The first endActivity: ends the activity. The same token sent again is caught rather
         // than ignored.
         send(info, "endActivity:", token);
       },
       "macsim: -\\[NSProcessInfo endActivity:\\]: the activity has already ended"},
      {"activate on macOS 13",
       [] {
         macsim::desk().macos_major = 13;
         // With the desk imitating macOS 13, NSApplication has no activate method. The send fails
         // as an unrecognized selector, and the message names the imitated version.
         send(send<id>(cls("NSApplication"), "sharedApplication"), "activate");
       },
       "macsim: unrecognized selector activate sent to an instance of NSApplication \\(macOS 13\\)"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    // SCOPED_TRACE puts the case's name on any failure, since every case shares this one
    // EXPECT_DEATH line.
    EXPECT_DEATH(m.program(), m.line);
  }
}

// Objects to send typed messages to, made inside the caller's pool.
id a_sound() {
  // The data's reference is dropped when a_sound returns; only the sound's own hold on it, if any,
  // remains.
  Owned data = Owned::adopt(silent_wav());
  // The sound comes from alloc and init and is owned by the caller.
  return require(send<id>(alloc("NSSound"), "initWithData:", data.get()), "initWithData:");
}
id an_image() {
  Owned name = Owned::adopt(make_string("timer"));
  // imageWithSystemSymbolName:accessibilityDescription: returns an autoreleased image. Every
  // caller of an_image therefore has an AutoreleasePool in place.
  return send<id>(cls("NSImage"), "imageWithSystemSymbolName:accessibilityDescription:", name.get(),
                  static_cast<id>(nullptr));
}
// Owned by the caller, from alloc and init.
id a_menu() { return send<id>(alloc("NSMenu"), "init"); }
id a_menu_item() {
  Owned text = Owned::adopt(make_string("x"));
  return send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", text.get(), static_cast<SEL>(nullptr),
                  text.get());
}
// R is the C++ result type and A are the argument types. check_signature compares them with the
// type encoding of the method the receiver's class has for the selector.
template <class R, class... A>
void check(id receiver, const char* selector) {
  // For a class object passed through as_id, object_getClass gives its metaclass. That is where
  // the class methods are, so the same helper checks "+" methods too.
  check_signature<R, A...>(receiver, object_getClass(receiver), sel(selector));
}

TEST(MacsimStrictDeathTest, ASendWhoseSignatureDisagreesWithTheMethodStops) {
  // Each test runs in a process of its own with no other thread yet: a fork is safe and quick.
  GTEST_FLAG_SET(death_test_style, "fast");
  const Mistake mistakes[] = {
      {"double for a float", [] { check<void, double>(a_sound(), "setVolume:"); },
       "nuvelara-kwint: send -\\[NSSound setVolume:\\]: argument 1 is \"d\" in the C\\+\\+ signature but \"f\" in "
       "the method's type encoding \"v@:f\""},
      {"float for a double",
       [] {
         // Here the receiver is the NSTimer class object, and the interval, the first argument, is
         // declared float where the method takes a double.
         check<id, float, id, SEL, id, BOOL>(as_id(cls("NSTimer")),
                                             "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:");
       },
       "argument 1 is \"f\" in the C\\+\\+ signature but \"d\""},
      {"int for a BOOL", [] {
         AutoreleasePool pool;
         // The pattern accepts c, C or B because the encoding of BOOL differs between platforms.
         // An int, "i", matches none of them.
         check<void, int>(an_image(), "setTemplate:");
       },
       "-\\[NSImage setTemplate:\\]: argument 1 is \"i\" in the C\\+\\+ signature but \"[cCB]\""},
      {"bool for a BOOL that is not bool here",
       [] {
         AutoreleasePool pool;
         // Where BOOL is bool, the mismatch this case looks for cannot exist. The program then
         // stops with its own line, which the pattern's alternative accepts.
         if (std::is_same_v<BOOL, bool>) stop_program("BOOL is bool on this platform");
         check<bool>(an_image(), "isTemplate");
       },
       "the result is \"B\" in the C\\+\\+ signature but \"[cC]\"|BOOL is bool on this platform"},
      {"int for an NSInteger", [] { check<void, int>(a_menu_item(), "setTag:"); },
       "-\\[NSMenuItem setTag:\\]: argument 1 is \"i\" in the C\\+\\+ signature but \"q\""},
      {"an int result for an NSInteger", [] { check<int>(a_menu(), "numberOfItems"); },
       "the result is \"i\" in the C\\+\\+ signature but \"q\""},
      {"a struct of another size",
       [] {
         AutoreleasePool pool;
         // NSScreen's frame is a CGRect. Declaring the result as a CGSize gives a struct encoding
         // of another size, and the check names it.
         check<CGSize>(send<id>(cls("NSScreen"), "mainScreen"), "frame");
       },
       "-\\[NSScreen frame\\]: the result is \"\\{CGSize=dd\\}\" in the C\\+\\+ signature"},
      {"an object for a selector", [] { check<BOOL, id>(a_menu_item(), "respondsToSelector:"); },
       "argument 1 is \"@\" in the C\\+\\+ signature but \":\""},
      {"a result where the method has none", [] { check<id>(a_menu(), "removeAllItems"); },
       "the result is \"@\" in the C\\+\\+ signature but \"v\""},
      {"an argument too few", [] { check<void>(a_menu_item(), "setTag:"); },
       "send -\\[NSMenuItem setTag:\\]: 0 arguments in the C\\+\\+ signature, the method's type encoding \"v@:q\" has 1"},
      {"a class method", [] { check<id, int>(as_id(cls("NSNumber")), "numberWithDouble:"); },
       "send \\+\\[NSNumber numberWithDouble:\\]: argument 1 is \"i\""},
#if !defined(NDEBUG)
      {"the send itself, in a debug build", [] { send(a_sound(), "setVolume:", 0.5); },
       "send -\\[NSSound setVolume:\\]: argument 1 is \"d\""},
#endif
      // Where AppKit raises on nil.
      {"a menu item with a nil title",
       [] {
         // Passing an empty string as the key equivalent is accepted; only a nil one is refused,
         // as the next two cases show.
         Owned key = Owned::adopt(make_string(""));
         send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", static_cast<id>(nullptr),
                  static_cast<SEL>(nullptr), key.get());
       },
       "macsim: -\\[NSMenuItem initWithTitle:action:keyEquivalent:\\]: nil title"},
      {"a menu item with a nil key equivalent",
       [] {
         Owned title = Owned::adopt(make_string("x"));
         send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(), static_cast<SEL>(nullptr),
                  static_cast<id>(nullptr));
       },
       "nil key equivalent"},
      {"a nil key equivalent set later",
       [] { send(a_menu_item(), "setKeyEquivalent:", static_cast<id>(nullptr)); },
       "macsim: -\\[NSMenuItem setKeyEquivalent:\\]: nil key equivalent"},
      {"a status item button with a nil title",
       [] {
         AutoreleasePool pool;
         // The item is autoreleased and lives only until this pool drains, which is long enough
         // for the one setTitle: that fails.
         id item = send<id>(send<id>(cls("NSStatusBar"), "systemStatusBar"), "statusItemWithLength:", CGFloat(-1));
         send(send<id>(item, "button"), "setTitle:", static_cast<id>(nullptr));
       },
       "macsim: -\\[NSStatusBarButton setTitle:\\]: nil title"},
      {"a string from a null C string",
       [] { send<id>(alloc("NSString"), "initWithUTF8String:", static_cast<const char*>(nullptr)); },
       "macsim: -\\[NSString initWithUTF8String:\\]: NULL cString"},
      {"a convenience string from a null C string",
       [] {
         AutoreleasePool pool;
         // The convenience constructor has a pool in place, so the failure can only be the null C
         // string, not a missing pool.
         send<id>(cls("NSString"), "stringWithUTF8String:", static_cast<const char*>(nullptr));
       },
       "macsim: \\+\\[NSString stringWithUTF8String:\\]: NULL cString"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    // As in the previous test, each case runs in its own child process under EXPECT_DEATH.
    EXPECT_DEATH(m.program(), m.line);
  }
}

// What is truly the same type passes: qualifiers, offsets, any class, NSInteger as long.
TEST(MacsimStrict, SignaturesThatAgreeWithTheMethodPass) {
  // an_image and the NSScreen lookup below return autoreleased objects; this pool holds them until
  // the test ends.
  AutoreleasePool pool;
  Owned item = Owned::adopt(a_menu_item());
  Owned menu = Owned::adopt(a_menu());
  Owned text = Owned::adopt(make_string("x"));
  // alloc without init gives a string object used only as a receiver for the signature check of
  // initWithBytes:length:encoding:. It is never initialised.
  Owned unset = Owned::adopt(alloc("NSString"));
  Owned sound = Owned::adopt(a_sound());
  check<BOOL>(an_image(), "isTemplate");
  check<void, BOOL>(an_image(), "setTemplate:");
  // long is accepted where NSMenuItem's tag is an NSInteger, whose encoding the failing case shows
  // as "q".
  check<void, long>(item.get(), "setTag:");
  check<long>(item.get(), "tag");
  // unsigned long stands for the NSUInteger modifier mask; the qualifiers and offsets in the
  // encoding do not make it disagree.
  check<void, unsigned long>(item.get(), "setKeyEquivalentModifierMask:");
  check<id, long>(menu.get(), "itemAtIndex:");
  check<CGRect>(send<id>(cls("NSScreen"), "mainScreen"), "frame");
  check<const char*>(text.get(), "UTF8String");
  // A const void* argument matches the method's pointer encoding, whatever qualifiers the encoding
  // carries.
  check<id, const void*, unsigned long, unsigned long>(unset.get(), "initWithBytes:length:encoding:");
  check<float>(sound.get(), "volume");
  // Class is accepted for isKindOfClass:; any class is the same type as far as the check is
  // concerned.
  check<BOOL, Class>(menu.get(), "isKindOfClass:");
  check<id, double, id, SEL, id, BOOL>(as_id(cls("NSTimer")),
                                       "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:");
  // A method the class does not have is the send's to report, not the check's.
  check<void>(menu.get(), "noSuchMethod");
}

// A detached thread's method runs after its caller has let go of the target and the argument:
// NSThread holds both until the method returns. Without that, the messages below would reach
// deallocated objects and macsim would stop the program.
std::atomic<bool> owner_let_go{false};
// Set by the detached thread once it has read the argument; the test waits on it before checking
// the length.
std::atomic<bool> thread_ran{false};
// Holds the argument's length as the thread saw it, for the main thread to check after the wait.
std::atomic<unsigned long> argument_length{0};

// Runs on the detached thread. It blocks until the test has dropped its own references, then
// messages both self and the argument. If NSThread held neither, both messages would reach freed
// objects.
void run_after_owner_let_go(id self, SEL, id argument) {
  // std::atomic::wait blocks while the value still equals false, so a notify sent before the call
  // is not missed.
  owner_let_go.wait(false);
  EXPECT_GE(retain_count(self), 1u);
  argument_length = send<unsigned long>(argument, "length");
  thread_ran = true;
  // Store first, then notify, so the main thread's wait on thread_ran wakes and sees true.
  thread_ran.notify_one();
}

// Filled by register_late_runner_class with the class built at run time.
ClassSlot LATE_RUNNER_CLASS;

void register_late_runner_class() {
  // Builds an NSObject subclass whose run: is the C++ function above, so it can be detached as a
  // thread target.
  ClassBuilder("MacsimTestLateRunner", "NSObject")
      .method("run:", run_after_owner_let_go)
      .register_into(LATE_RUNNER_CLASS);
}

TEST(MacsimStrict, ADetachedThreadKeepsItsTargetAndArgumentUntilItsMethodReturns) {
  {
    // make_instance gets the slot, the function that fills it, and the init selector to send.
    Owned target = make_instance(LATE_RUNNER_CLASS, register_late_runner_class, "init");
    Owned argument = Owned::adopt(make_string("four"));
    send(cls("NSThread"), "detachNewThreadSelector:toTarget:withObject:", sel("run:"), target.get(), argument.get());
    // Detaching an NSThread is what marks the program multithreaded, unlike the std::thread cases
    // in the death test.
    EXPECT_TRUE(macsim::cocoa_multithreaded());
  }
  // By now the scope above has released the test's target and argument, so only NSThread's
  // references keep them alive.
  owner_let_go = true;
  owner_let_go.notify_one();
  // Blocks until the thread has finished its messages; without the wait the test could end while
  // the thread still runs.
  thread_ran.wait(false);
  // "four" has four characters, so a length of 4 shows the argument arrived intact.
  EXPECT_EQ(argument_length, 4u);
}

// The token comes autoreleased, as Foundation's does: a caller that does not keep it loses the
// activity when the pool drains.
TEST(MacsimStrict, AnActivityLastsAsLongAsItsTokenIsKept) {
  macsim::reset_desk();
  id info = send<id>(cls("NSProcessInfo"), "processInfo");
  Owned reason = Owned::adopt(make_string("work"));
  Owned kept;
  {
    AutoreleasePool pool;
    // This token is autoreleased and never retained, so the pool's drain below drops the first
    // activity's token.
    send<id>(info, "beginActivityWithOptions:reason:", NSActivityUserInitiatedAllowingIdleSystemSleep, reason.get());
    // The second token is retained before the pool drains, so its activity stays held.
    kept = Owned::retain(send<id>(info, "beginActivityWithOptions:reason:",
                                  NSActivityUserInitiatedAllowingIdleSystemSleep, reason.get()));
  }
  // A reference into the desk's record, so the checks after endActivity: see the change without
  // reading it again.
  const auto& all = macsim::desk().activities;
  ASSERT_EQ(all.size(), 2u);
  // A token lost to the pool leaves its activity neither held nor ended.
  EXPECT_FALSE(all[0].held);
  EXPECT_FALSE(all[0].ended);
  EXPECT_TRUE(all[1].held);
  // The options are recorded unchanged: this is the value of
  // NSActivityUserInitiatedAllowingIdleSystemSleep passed above.
  EXPECT_EQ(all[1].options, 0xEFFFFFull);
  EXPECT_EQ(all[1].reason, "work");
  // Ending through the kept token marks the record ended and no longer held.
  send(info, "endActivity:", kept.get());
  EXPECT_FALSE(all[1].held);
  EXPECT_TRUE(all[1].ended);
}

// NSApplication answers respondsToSelector: as the imitated system would.
TEST(MacsimStrict, TheApplicationRespondsToActivateFromMacOS14) {
  macsim::reset_desk();
  id app = send<id>(cls("NSApplication"), "sharedApplication");
  for (int major : {13, 14, 15}) {
    macsim::desk().macos_major = major;
    // The answer follows macos_major as it is set on each pass, with no relaunch: NO for 13, YES
    // for 14 and 15.
    EXPECT_EQ(send<BOOL>(app, "respondsToSelector:", sel("activate")), major >= 14 ? YES : NO) << major;
    // activateIgnoringOtherApps: is answered on every version tried.
    EXPECT_EQ(send<BOOL>(app, "respondsToSelector:", sel("activateIgnoringOtherApps:")), YES) << major;
  }
}

TEST(MacsimStrict, TheStatusBarDoesNotKeepAStatusItemAlive) {
  macsim::reset_desk();
  Owned kept;
  {
    AutoreleasePool pool;
    id bar = send<id>(cls("NSStatusBar"), "systemStatusBar");
    // The autoreleased item is retained before the pool drains, giving the test the one reference.
    kept = Owned::retain(send<id>(bar, "statusItemWithLength:", CGFloat(-1)));
  }
  EXPECT_TRUE(macsim::has_status_item());
  // A count of 1 after the drain shows the status bar added no reference of its own.
  EXPECT_EQ(retain_count(kept.get()), 1u);
  // Dropping the last reference frees the item, and macsim no longer shows a status item.
  kept.reset();
  EXPECT_FALSE(macsim::has_status_item());
}

TEST(MacsimStrict, ContainersHoldWhatTheyContain) {
  macsim::reset_desk();
  Owned menu = Owned::adopt(send<id>(alloc("NSMenu"), "init"));
  Owned submenu = Owned::adopt(send<id>(alloc("NSMenu"), "init"));
  Owned status_item;
  id separator = nullptr;
  id number = nullptr;
  {
    AutoreleasePool pool;
    // separatorItem is autoreleased. After the drain, the menu's addItem: is what keeps it.
    separator = send<id>(cls("NSMenuItem"), "separatorItem");
    // Also autoreleased. The retain at the end of the block is the test's own reference, released
    // again below.
    number = send<id>(cls("NSNumber"), "numberWithInt:", 3);
    send(menu.get(), "addItem:", separator);
    Owned title = Owned::adopt(make_string("Квинт"));
    Owned key = Owned::adopt(make_string(""));
    Owned item = Owned::adopt(send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(),
                                       static_cast<SEL>(nullptr), key.get()));
    // The item retains its submenu. After this block, the submenu's count is 2: the test's
    // reference and the item's.
    send(item.get(), "setSubmenu:", submenu.get());
    send(menu.get(), "addItem:", item.get());
    // Retained out of the pool so that it survives the drain; setMenu: then gives the menu its
    // second reference.
    status_item = Owned::retain(
        send<id>(send<id>(cls("NSStatusBar"), "systemStatusBar"), "statusItemWithLength:", CGFloat(-1)));
    send(status_item.get(), "setMenu:", menu.get());
    send<id>(number, "retain");  // what the test keeps of the number
  }
  // Only the containers keep the separator, the titled item and the submenu; the number is ours.
  EXPECT_EQ(retain_count(separator), 1u);
  // The titled item's Owned ends with the block, so the item now lives only in the menu, and it in
  // turn holds the submenu.
  EXPECT_EQ(retain_count(submenu.get()), 2u);
  EXPECT_EQ(retain_count(menu.get()), 2u);
  // The separator and the titled item.
  EXPECT_EQ(send<long>(menu.get(), "numberOfItems"), 2);
  EXPECT_EQ(retain_count(number), 1u);
  send(number, "release");

  // Emptying the menu lets go of its items, which then belong nowhere.
  submenu = Owned::retain(submenu.get());
  // Removing the items frees the titled item, whose only owner was the menu. Freeing it lets go of
  // the submenu, leaving the test's one reference.
  send(menu.get(), "removeAllItems");
  EXPECT_EQ(retain_count(submenu.get()), 1u);
  // Freeing the status item releases its menu, leaving only the test's reference.
  status_item.reset();
  EXPECT_EQ(retain_count(menu.get()), 1u);
}

// A delegate class whose methods record what the pool of the event they run in does.
ClassSlot EVENTS_CLASS;
// Holds the number made in the first event. An empty Owned tells autorelease_one that no event has
// run yet.
Owned kept_from_first_event;
unsigned long count_seen_by_second_event = 0;
int events = 0;

// Serves all three selectors. The first call makes an autoreleased number and retains it. Each
// later call records that number's count, which is 1 only if the first event's pool drained before
// the later event ran.
void autorelease_one(id, SEL, id) {
  ++events;
  if (!kept_from_first_event) {
    // Autoreleased here, kept by the test: the event's pool gives back its own reference.
    kept_from_first_event = Owned::retain(send<id>(cls("NSNumber"), "numberWithInt:", 1));
  } else {
    count_seen_by_second_event = retain_count(kept_from_first_event.get());
  }
}

void register_events_class() {
  // The delegate callback, the timer action and the menu action all go to the same function, so
  // any two kinds of event can be compared.
  ClassBuilder("NKStrictEvents", "NSObject")
      .method("applicationDidFinishLaunching:", autorelease_one)
      .method("fire:", autorelease_one)
      .method("menuCommand:", autorelease_one)
      .register_into(EVENTS_CLASS);
}

// Clears the globals, which outlive each test, so two tests that use this class start from the
// same state.
void reset_events() {
  kept_from_first_event.reset();
  count_seen_by_second_event = 0;
  events = 0;
}

// The timer repeats every 0.5 s and is scheduled in the default mode. With common set, it is added
// for the common modes as well. It comes back retained because scheduling returns it autoreleased.
Owned schedule(id target, bool common) {
  id timer = send<id>(cls("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", 0.5,
                      target, sel("fire:"), static_cast<id>(nullptr), BOOL(YES));
  if (common) send(send<id>(cls("NSRunLoop"), "mainRunLoop"), "addTimer:forMode:", timer, NSRunLoopCommonModes);
  return Owned::retain(timer);
}

TEST(MacsimStrict, EachTimerFireDrainsItsOwnPool) {
  macsim::reset_desk();
  reset_events();
  Owned target = make_instance(EVENTS_CLASS, register_events_class, "init");
  Owned first, second;
  {
    AutoreleasePool pool;  // scheduling returns autoreleased timers
    first = schedule(target.get(), false);
    second = schedule(target.get(), false);
  }
  // step_timers fires each due timer once and returns the number of fires: two here, one per
  // timer.
  EXPECT_EQ(macsim::step_timers(), 2);
  EXPECT_EQ(events, 2);
  // The second fire saw the number with the test's reference only: the first fire's pool drained.
  EXPECT_EQ(count_seen_by_second_event, 1u);
  // Repeating timers stay scheduled until invalidated; the test's Owned only drops its reference.
  send(first.get(), "invalidate");
  send(second.get(), "invalidate");
}

TEST(MacsimStrict, LaunchingAndMenuActionsEachDrainTheirOwnPool) {
  macsim::reset_desk();
  reset_events();
  Owned delegate = make_instance(EVENTS_CLASS, register_events_class, "init");
  id app = send<id>(cls("NSApplication"), "sharedApplication");
  send(app, "setDelegate:", delegate.get());
  send(app, "run");  // returns after applicationDidFinishLaunching:, as the desk is set for tests
  ASSERT_EQ(events, 1);
  ASSERT_TRUE(kept_from_first_event);
  // One after run returns: the pool of the launch event has drained, leaving the test's reference.
  EXPECT_EQ(retain_count(kept_from_first_event.get()), 1u);

  Owned menu = Owned::adopt(send<id>(alloc("NSMenu"), "init"));
  Owned title = Owned::adopt(make_string("Начать фокус"));
  Owned key = Owned::adopt(make_string(""));
  Owned item = Owned::adopt(send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(),
                                     sel("menuCommand:"), key.get()));
  send(item.get(), "setTarget:", delegate.get());
  send(menu.get(), "addItem:", item.get());
  Owned status_item;
  {
    AutoreleasePool pool;
    // Retained out of the pool so that the item and its menu survive until the pick.
    status_item = Owned::retain(
        send<id>(send<id>(cls("NSStatusBar"), "systemStatusBar"), "statusItemWithLength:", CGFloat(-1)));
  }
  send(status_item.get(), "setMenu:", menu.get());
  // pick finds the entry by its title and sends menuCommand: to the delegate, which is the second
  // event.
  ASSERT_TRUE(macsim::pick({"Начать фокус"}));
  EXPECT_EQ(events, 2);
  EXPECT_EQ(count_seen_by_second_event, 1u);
  // The shared application outlives this test; clearing the delegate keeps it from pointing at an
  // object that is released when the test ends.
  send(app, "setDelegate:", static_cast<id>(nullptr));
}

// Counts the fires of each timer, by the timer's user info (an NSNumber).
ClassSlot COUNTER_CLASS;
// Each entry is the tag and the mode, for example "1 in kCFRunLoopDefaultMode". count_action adds
// "action".
std::vector<std::string> fired;  // the user info's value at each fire, in order
// The tag is read from the timer's user info on each fire. The NSNumber was autoreleased in
// counted_timer's pool, so it is still there only if the timer holds it.
void count_fire(id, SEL, id timer) {
  id info = send<id>(timer, "userInfo");
  fired.push_back(std::to_string(send<int>(info, "intValue")) + " in " + macsim::run_loop_mode());
}
void count_action(id, SEL, id) { fired.push_back("action"); }
// Gives the counter the timer action and the menu action, so timer fires and a pick land in one
// ordered list.
void register_counter_class() {
  ClassBuilder("NKStrictCounter", "NSObject")
      .method("fire:", count_fire)
      .method("menuCommand:", count_action)
      .register_into(COUNTER_CLASS);
}

// default_only leaves the timer in the mode scheduling gives it. The other two also add it for the
// common modes or for the event-tracking mode.
enum class Mode { default_only, common, default_and_tracking };

// A repeating timer tagged with `tag`, scheduled and then added for the mode given.
Owned counted_timer(id target, double interval, int tag, Mode mode, bool repeats = true) {
  // Both the user info and the scheduled timer are autoreleased; the timer is retained before this
  // pool drains.
  AutoreleasePool pool;
  id info = send<id>(cls("NSNumber"), "numberWithInt:", tag);
  id timer = send<id>(cls("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", interval,
                      target, sel("fire:"), info, BOOL(repeats ? YES : NO));
  id loop = send<id>(cls("NSRunLoop"), "mainRunLoop");
  if (mode == Mode::common) send(loop, "addTimer:forMode:", timer, NSRunLoopCommonModes);
  if (mode == Mode::default_and_tracking) send(loop, "addTimer:forMode:", timer, NSEventTrackingRunLoopMode);
  return Owned::retain(timer);
}

// A status item whose menu has one entry, "Начать фокус", sending menuCommand: to target.
Owned status_item_with_entry(id target) {
  AutoreleasePool pool;
  // The status item is the one object retained out of this pool. The menu, the entry and the
  // strings are owned locally and end with the function, held on by the status item and the menu.
  Owned item = Owned::retain(
      send<id>(send<id>(cls("NSStatusBar"), "systemStatusBar"), "statusItemWithLength:", CGFloat(-1)));
  Owned menu = Owned::adopt(send<id>(alloc("NSMenu"), "init"));
  Owned title = Owned::adopt(make_string("Начать фокус"));
  Owned key = Owned::adopt(make_string(""));
  Owned entry = Owned::adopt(send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(),
                                      sel("menuCommand:"), key.get()));
  send(entry.get(), "setTarget:", target);
  send(menu.get(), "addItem:", entry.get());
  send(item.get(), "setMenu:", menu.get());
  return item;
}

// Counts exact matches in fired, so the mode in the text must match too.
long count_of(const std::string& what) { return std::count(fired.begin(), fired.end(), what); }

TEST(MacsimRunLoop, TimersFireByTheirIntervalOnTheClock) {
  macsim::reset_desk();
  fired.clear();
  Owned target = make_instance(COUNTER_CLASS, register_counter_class, "init");
  Owned quick = counted_timer(target.get(), 0.25, 1, Mode::default_only);
  Owned slow = counted_timer(target.get(), 1.0, 2, Mode::common);
  // A one-shot timer due at 0.6 s, and not repeating.
  Owned once = counted_timer(target.get(), 0.6, 3, Mode::default_only, false);
  double start = macsim::run_loop_clock();
  // Nothing falls due within 0.2 s; the quick timer's first fire is at 0.25.
  EXPECT_EQ(macsim::run_loop_for(0.2), 0);
  // By 2.5 s the quick timer fires 10 times, the slow one 2 (at 1.0 and 2.0), and the one-shot
  // once, which makes 13. The return value is the number of fires.
  EXPECT_EQ(macsim::run_loop_for(2.3), 10 + 2 + 1);
  EXPECT_DOUBLE_EQ(macsim::run_loop_clock(), start + 2.5);
  EXPECT_EQ(count_of("1 in kCFRunLoopDefaultMode"), 10);  // at 0.25, 0.5, ... 2.5
  // A timer added for the common modes fires in the default mode too, and is logged under that
  // mode.
  EXPECT_EQ(count_of("2 in kCFRunLoopDefaultMode"), 2);
  EXPECT_EQ(count_of("3 in kCFRunLoopDefaultMode"), 1);
  // In the order they fell due: the one-shot at 0.6 after the quick timer's second fire.
  ASSERT_GE(fired.size(), 3u);
  // The order is 0.25, 0.5, then 0.6, so the one-shot is the third entry.
  EXPECT_EQ(fired[2], "3 in kCFRunLoopDefaultMode");
  // A one-shot timer is invalid once it has fired.
  EXPECT_FALSE(send<BOOL>(once.get(), "isValid"));
  send(quick.get(), "invalidate");
  send(slow.get(), "invalidate");
}

TEST(MacsimRunLoop, WhileAMenuTracksOnlyTimersOfItsModesFire) {
  struct Case {
    const char* name;
    Mode mode;
    long while_tracking;  // fires in the 2 s the menu is open
    long after;           // fires in the next 2 s, the menu closed
  };
  const Case cases[] = {
      // The missed fires make one at once when the menu closes, then it keeps its own times.
      {"default mode", Mode::default_only, 0, 1 + 4},
      {"common modes", Mode::common, 4, 4},
      {"default and event-tracking modes", Mode::default_and_tracking, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    macsim::reset_desk();
    fired.clear();
    Owned target = make_instance(COUNTER_CLASS, register_counter_class, "init");
    Owned item = status_item_with_entry(target.get());
    Owned timer = counted_timer(target.get(), 0.5, 1, c.mode);
    // While the menu tracks for 2 s, the run loop is in NSEventTrackingRunLoopMode. A timer that
    // was added for tracking fires at 0.5, 1.0, 1.5 and 2.0.
    EXPECT_EQ(macsim::track_status_menu(2.0).size(), 1u);
    EXPECT_EQ(count_of("1 in NSEventTrackingRunLoopMode"), c.while_tracking);
    // Tracking ends back in the default mode.
    EXPECT_EQ(macsim::run_loop_mode(), "kCFRunLoopDefaultMode");
    macsim::run_loop_for(2.0);
    EXPECT_EQ(count_of("1 in kCFRunLoopDefaultMode"), c.after);
    send(timer.get(), "invalidate");
  }
}

TEST(MacsimRunLoop, APickLetsTheMenuTrackBeforeTheActionArrives) {
  macsim::reset_desk();
  fired.clear();
  Owned target = make_instance(COUNTER_CLASS, register_counter_class, "init");
  Owned item = status_item_with_entry(target.get());
  Owned common = counted_timer(target.get(), 0.1, 1, Mode::common);
  Owned waiting = counted_timer(target.get(), 0.1, 2, Mode::default_only);
  // The menu tracks for 0.25 s before the action. The common-mode timer fires at 0.1 and 0.2 in
  // the tracking mode; the default-only timer has not fired by the time the action arrives.
  ASSERT_TRUE(macsim::pick({"Начать фокус"}, 0.25));
  EXPECT_EQ(fired, (std::vector<std::string>{"1 in NSEventTrackingRunLoopMode", "1 in NSEventTrackingRunLoopMode",
                                             "action"}));
  send(common.get(), "invalidate");
  send(waiting.get(), "invalidate");
}

TEST(MacsimRunLoop, ClicksKeysAndMenusCountAsInput) {
  struct Case {
    const char* name;
    std::function<void()> input;
  };
  const Case cases[] = {
      {"the status menu opened", [] { macsim::open_status_menu(); }},
      {"a menu entry picked", [] { ASSERT_TRUE(macsim::pick({"Начать фокус"})); }},
      // A pick that finds nothing was a click on the menu all the same.
      {"a pick of an entry that is not there", [] { EXPECT_FALSE(macsim::pick({"Нет такого"})); }},
      {"a click where no window is",
       [] {
         macsim::mouse_press({5, 5});
         macsim::mouse_release();
       }},
      {"a right click", [] { macsim::right_click({5, 5}, {}); }},
      {"a key combination no one registered",
       [] {
         // The press is accepted even though nothing registered the combination. Delivering it
         // still counts as input.
         ASSERT_TRUE(macsim::press_hotkey("⌃⌥P"));
         macsim::deliver_hotkey_presses();
       }},
  };
  macsim::reset_desk();
  Owned target = make_instance(COUNTER_CLASS, register_counter_class, "init");
  Owned item = status_item_with_entry(target.get());
  for (const Case& c : cases) {
    // Set before each input, so that zero afterwards can only come from that input.
    macsim::desk().idle_seconds = 40;
    c.input();
    EXPECT_EQ(macsim::desk().idle_seconds, 0) << c.name;
  }
}

}  // namespace
}  // namespace nk::objc
