// The sanitizer build's leak check: a zombie macsim keeps on purpose is no leak, and it hides nothing
// its object forgot to let go.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <thread>

#include "objc.hpp"
#include "sound_player.hpp"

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

}  // namespace
}  // namespace nk::objc
#endif
