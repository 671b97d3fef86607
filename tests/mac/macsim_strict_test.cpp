// macsim fails where macOS would: small programs on the simulated system (not the shell) that make
// one mistake each, and the ownership and run-loop rules a program may rely on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "macsim/desk.hpp"
#include "objc.hpp"

namespace nk::objc {
namespace {

id make_string(const char* text) {
  return require(send<id>(alloc("NSString"), "initWithUTF8String:", text), "initWithUTF8String:");
}

// The smallest WAV file NSSound takes: a format chunk and no samples.
id silent_wav() {
  static const unsigned char wav[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16,  0,   0,   0,   1,  0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0,
                                      2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  return send<id>(alloc("NSData"), "initWithBytes:length:", static_cast<const void*>(wav), sizeof wav);
}

unsigned long retain_count(id o) { return send<unsigned long>(o, "retainCount"); }

struct Mistake {
  const char* name;
  std::function<void()> program;
  const char* line;  // what the program's one line on standard error says
};

TEST(MacsimStrictDeathTest, EachMistakeStopsTheProgramWithItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Mistake mistakes[] = {
      {"message to a released object",
       [] {
         id s = make_string("gone");
         send(s, "release");
         send<unsigned long>(s, "length");
       },
       "macsim: -\\[NSString length\\]: message sent to deallocated instance 0x"},
      {"a released object retained again",
       [] {
         id s = make_string("gone");
         send(s, "release");
         Owned::retain(s);
       },
       "macsim: -\\[NSString retain\\]: message sent to deallocated instance"},
      {"a released object released again",
       [] {
         id s = make_string("gone");
         send(s, "release");
         send(s, "release");
       },
       "-\\[NSString release\\]: message sent to deallocated instance"},
      {"a released item added to a menu",
       [] {
         Owned menu = Owned::adopt(send<id>(alloc("NSMenu"), "init"));
         Owned title = Owned::adopt(make_string("x"));
         id item = send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(),
                            static_cast<SEL>(nullptr), title.get());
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
         std::thread other([] { send<id>(cls("NSNumber"), "numberWithDouble:", 0.5); });
         other.join();
       },
       "macsim: -\\[NSNumber autorelease\\]: no autorelease pool in place on a secondary thread"},
      {"a sound played with no pool on a second thread",
       [] {
         std::thread other([] {
           id sound = require(send<id>(alloc("NSSound"), "initWithData:", silent_wav()), "initWithData:");
           send<BOOL>(sound, "play");
         });
         other.join();
       },
       "no autorelease pool in place on a secondary thread"},
      {"a status item nobody retains",
       [] {
         id item = nullptr;
         {
           AutoreleasePool pool;
           id bar = send<id>(cls("NSStatusBar"), "systemStatusBar");
           item = send<id>(bar, "statusItemWithLength:", CGFloat(-1));
         }
         send<id>(item, "button");
       },
       "macsim: -\\[NSStatusItem button\\]: message sent to deallocated instance"},
      {"pools drained out of order",
       [] {
         id outer = send<id>(alloc("NSAutoreleasePool"), "init");
         id inner = send<id>(alloc("NSAutoreleasePool"), "init");
         send(outer, "drain");
         send(inner, "drain");
       },
       "macsim: NSAutoreleasePool drained out of order or on another thread"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.name);
    EXPECT_DEATH(m.program(), m.line);
  }
}

TEST(MacsimStrict, TheStatusBarDoesNotKeepAStatusItemAlive) {
  macsim::reset_desk();
  Owned kept;
  {
    AutoreleasePool pool;
    id bar = send<id>(cls("NSStatusBar"), "systemStatusBar");
    kept = Owned::retain(send<id>(bar, "statusItemWithLength:", CGFloat(-1)));
  }
  EXPECT_TRUE(macsim::has_status_item());
  EXPECT_EQ(retain_count(kept.get()), 1u);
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
    separator = send<id>(cls("NSMenuItem"), "separatorItem");
    number = send<id>(cls("NSNumber"), "numberWithInt:", 3);
    send(menu.get(), "addItem:", separator);
    Owned title = Owned::adopt(make_string("Квинт"));
    Owned key = Owned::adopt(make_string(""));
    Owned item = Owned::adopt(send<id>(alloc("NSMenuItem"), "initWithTitle:action:keyEquivalent:", title.get(),
                                       static_cast<SEL>(nullptr), key.get()));
    send(item.get(), "setSubmenu:", submenu.get());
    send(menu.get(), "addItem:", item.get());
    status_item = Owned::retain(
        send<id>(send<id>(cls("NSStatusBar"), "systemStatusBar"), "statusItemWithLength:", CGFloat(-1)));
    send(status_item.get(), "setMenu:", menu.get());
    send(number, "retain");  // what the test keeps of the number
  }
  // Only the containers keep the separator, the titled item and the submenu; the number is ours.
  EXPECT_EQ(retain_count(separator), 1u);
  EXPECT_EQ(retain_count(submenu.get()), 2u);
  EXPECT_EQ(retain_count(menu.get()), 2u);
  EXPECT_EQ(send<long>(menu.get(), "numberOfItems"), 2);
  EXPECT_EQ(retain_count(number), 1u);
  send(number, "release");

  // Emptying the menu lets go of its items, which then belong nowhere.
  submenu = Owned::retain(submenu.get());
  send(menu.get(), "removeAllItems");
  EXPECT_EQ(retain_count(submenu.get()), 1u);
  status_item.reset();
  EXPECT_EQ(retain_count(menu.get()), 1u);
}

// A delegate class whose methods record what the pool of the event they run in does.
ClassSlot EVENTS_CLASS;
Owned kept_from_first_event;
unsigned long count_seen_by_second_event = 0;
int events = 0;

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
  ClassBuilder("NKStrictEvents", "NSObject")
      .method("applicationDidFinishLaunching:", autorelease_one)
      .method("fire:", autorelease_one)
      .method("menuCommand:", autorelease_one)
      .register_into(EVENTS_CLASS);
}

void reset_events() {
  kept_from_first_event.reset();
  count_seen_by_second_event = 0;
  events = 0;
}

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
  EXPECT_EQ(macsim::step_timers(), 2);
  EXPECT_EQ(events, 2);
  // The second fire saw the number with the test's reference only: the first fire's pool drained.
  EXPECT_EQ(count_seen_by_second_event, 1u);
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
    status_item = Owned::retain(
        send<id>(send<id>(cls("NSStatusBar"), "systemStatusBar"), "statusItemWithLength:", CGFloat(-1)));
  }
  send(status_item.get(), "setMenu:", menu.get());
  ASSERT_TRUE(macsim::pick({"Начать фокус"}));
  EXPECT_EQ(events, 2);
  EXPECT_EQ(count_seen_by_second_event, 1u);
  send(app, "setDelegate:", static_cast<id>(nullptr));
}

}  // namespace
}  // namespace nk::objc
