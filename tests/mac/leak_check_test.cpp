// The sanitizer build's leak check: a zombie macsim keeps on purpose is no leak, and it hides nothing
// its object forgot to let go; the check at exit runs after macsim's own exit path, which leaves
// nothing behind, and fails the process for a block that path drops.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "app.hpp"
#include "objc.hpp"
#include "system.hpp"

namespace nk::objc {
namespace {

struct Holder {
  int* block;
};
ClassSlot HOLDER_CLASS;
void register_holder_class() {
  ClassBuilder("NKTestLeakHolder", "NSObject").ivars(sizeof(Holder)).register_into(HOLDER_CLASS);
}

struct Case {
  const char* name;
  bool let_go;  // whether the block is deleted before its object goes
  int status;   // 1 when the leak check finds a leak
};

TEST(LeakCheckDeathTest, AZombieIsKeptAndHidesNothingItsObjectForgot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"a block let go, then its object released", true, 0},
      {"an object released with its block forgotten", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = [&c] {
      // On a thread that has ended, so that no stale copy of a pointer on a stack keeps the block.
      make_cocoa_multithreaded();
      std::thread([&c] {
        AutoreleasePool pool;
        Owned o = make_instance(HOLDER_CLASS, register_holder_class, "init");
        Holder* h = ivars_of<Holder>(o.get(), HOLDER_CLASS);
        h->block = new int[4];
        if (c.let_go) delete[] h->block;
      }).join();
      _exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
    };
    EXPECT_EXIT(program(), testing::ExitedWithCode(c.status), "");
  }
}

// Fontconfig's blocks are not named as kept: macsim releases fontconfig's own data at exit, so a
// pattern macsim forgets to destroy is a leak like any other.
TEST(LeakCheckDeathTest, AForgottenFontconfigPatternIsALeak) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "forgotten");
    auto program = [destroyed] {
      std::thread([destroyed] {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
        if (destroyed) FcPatternDestroy(pattern);
      }).join();
      _exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
    };
    EXPECT_EXIT(program(), testing::ExitedWithCode(destroyed ? 0 : 1), "");
  }
}

// Reachable from here until the exit path lets go of it.
int* dropped_at_exit = nullptr;

// The way the program ends: the application's terminate: ends the process with exit(), macsim
// lets go of its fonts and of fontconfig's data, and then the sanitizer's leak check runs. That
// path leaves nothing behind; a block whose last reference it drops without freeing is a leak that
// fails the process.
TEST(LeakCheckDeathTest, MacsimsExitPathLeavesNothingAndALeakOnItFailsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool dropped : {false, true}) {
    SCOPED_TRACE(dropped ? "a block dropped at exit" : "a block freed at exit");
    auto program = [dropped] {
      macsim_boot();
      {
        AutoreleasePool pool;
        // Text measured: the font cache holds a face, let go at exit.
        id font = send<id>(cls("NSFont"), "monospacedDigitSystemFontOfSize:weight:", 13.0, NSFontWeightMedium);
        id keys[] = {NSFontAttributeName};
        id values[] = {font};
        id attributes = send<id>(cls("NSDictionary"), "dictionaryWithObjects:forKeys:count:",
                                 static_cast<const id*>(values), static_cast<const id*>(keys), 1ul);
        Owned text = Owned::adopt(
            send<id>(alloc("NSAttributedString"), "initWithString:attributes:", ns_string("25:00").get(), attributes));
        (void)send<CGSize>(text.get(), "size");
      }
      // Made on a thread that has ended, so that no stale copy on a stack keeps it.
      std::thread([] { dropped_at_exit = new int[4]; }).join();
      if (dropped) std::atexit([] { dropped_at_exit = nullptr; });
      else std::atexit([] {
        delete[] dropped_at_exit;
        dropped_at_exit = nullptr;
      });
      send(send<id>(cls("NSApplication"), "sharedApplication"), "terminate:", static_cast<id>(nullptr));
      _exit(99);  // terminate: returned
    };
    if (dropped) {
      EXPECT_EXIT(program(), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
                  "LeakSanitizer: detected memory leaks");
    } else {
      EXPECT_EXIT(program(), testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
}  // namespace nk::objc
#endif
