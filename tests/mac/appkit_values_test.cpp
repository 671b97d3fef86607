// AppKit's numbers, written out a second time. The shell and macsim take them from one header, so a
// wrong number there would pass every test against macsim and still be wrong on a Mac.
#include <gtest/gtest.h>

#include <cstdint>

#include "nk/appkit_values.hpp"

namespace {

// Each row pairs the value the shared header gives a name with AppKit's number typed out by hand
// here, so a wrong number in the header fails this test even though every macsim test reads that
// same header. The row's name string is used only in the failure message; it is never compared
// with the identifier itself.
TEST(AppKitValues, HaveAppKitsNumbers) {
  struct Value {
    // Holds the header's value after the cast below, while appkit holds the literal written in the
    // row.
    const char* name;
    std::int64_t ours;
    std::int64_t appkit;
  };
  // Casts enums, signed NSInteger-style values and unsigned masks alike to std::int64_t. This lets
  // -1 (NSWindowBelow, NSVariableStatusItemLength) and 0xEFFFFF be compared in one signed type,
  // with no sign-mismatch warnings and no wraparound from EXPECT_EQ on mixed types.
  const auto n = [](auto v) { return static_cast<std::int64_t>(v); };
  // Masks are written as single-bit values (1, 2, 4, 8, 128, 32768, 0x20000 and so on), so a mask
  // shifted one bit shows up as double or half its number. A constant added to the header without
  // a row here goes unchecked.
  const Value values[] = {
      {"NSWindowStyleMaskTitled", n(NSWindowStyleMaskTitled), 1},
      {"NSWindowStyleMaskClosable", n(NSWindowStyleMaskClosable), 2},
      {"NSWindowStyleMaskMiniaturizable", n(NSWindowStyleMaskMiniaturizable), 4},
      {"NSWindowStyleMaskResizable", n(NSWindowStyleMaskResizable), 8},
      {"NSWindowStyleMaskNonactivatingPanel", n(NSWindowStyleMaskNonactivatingPanel), 128},
      {"NSWindowStyleMaskFullSizeContentView", n(NSWindowStyleMaskFullSizeContentView), 32768},
      {"NSBackingStoreBuffered", n(NSBackingStoreBuffered), 2},
      {"NSFloatingWindowLevel", n(NSFloatingWindowLevel), 3},
      {"NSWindowCollectionBehaviorCanJoinAllSpaces", n(NSWindowCollectionBehaviorCanJoinAllSpaces), 1},
      {"NSWindowCollectionBehaviorStationary", n(NSWindowCollectionBehaviorStationary), 16},
      {"NSWindowCollectionBehaviorIgnoresCycle", n(NSWindowCollectionBehaviorIgnoresCycle), 64},
      {"NSWindowCollectionBehaviorFullScreenAuxiliary", n(NSWindowCollectionBehaviorFullScreenAuxiliary), 256},
      {"NSWindowTitleVisible", n(NSWindowTitleVisible), 0},
      {"NSWindowTitleHidden", n(NSWindowTitleHidden), 1},
      {"NSWindowAbove", n(NSWindowAbove), 1},
      {"NSWindowBelow", n(NSWindowBelow), -1},
      {"NSViewWidthSizable", n(NSViewWidthSizable), 2},
      {"NSViewHeightSizable", n(NSViewHeightSizable), 16},
      {"NSVisualEffectMaterialHUDWindow", n(NSVisualEffectMaterialHUDWindow), 13},
      {"NSVisualEffectMaterialUnderWindowBackground", n(NSVisualEffectMaterialUnderWindowBackground), 21},
      {"NSVisualEffectBlendingModeBehindWindow", n(NSVisualEffectBlendingModeBehindWindow), 0},
      {"NSVisualEffectStateActive", n(NSVisualEffectStateActive), 1},
      {"NSEventTypeLeftMouseDown", n(NSEventTypeLeftMouseDown), 1},
      {"NSEventTypeLeftMouseUp", n(NSEventTypeLeftMouseUp), 2},
      {"NSEventTypeRightMouseDown", n(NSEventTypeRightMouseDown), 3},
      {"NSEventTypeLeftMouseDragged", n(NSEventTypeLeftMouseDragged), 6},
      {"NSEventModifierFlagShift", n(NSEventModifierFlagShift), 0x20000},
      {"NSEventModifierFlagControl", n(NSEventModifierFlagControl), 0x40000},
      {"NSEventModifierFlagOption", n(NSEventModifierFlagOption), 0x80000},
      {"NSEventModifierFlagCommand", n(NSEventModifierFlagCommand), 0x100000},
      {"NSWindingRuleEvenOdd", n(NSWindingRuleEvenOdd), 1},
      {"NSLineCapStyleRound", n(NSLineCapStyleRound), 1},
      {"NSLineCapStyleSquare", n(NSLineCapStyleSquare), 2},
      {"NSImageLeading", n(NSImageLeading), 7},
      {"NSVariableStatusItemLength", n(NSVariableStatusItemLength), -1},
      {"NSApplicationActivationPolicyAccessory", n(NSApplicationActivationPolicyAccessory), 1},
      {"NSControlStateValueOff", n(NSControlStateValueOff), 0},
      {"NSControlStateValueOn", n(NSControlStateValueOn), 1},
      {"NSUTF8StringEncoding", n(NSUTF8StringEncoding), 4},
      {"NSActivityUserInitiatedAllowingIdleSystemSleep", n(NSActivityUserInitiatedAllowingIdleSystemSleep), 0xEFFFFF},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run names every
  // wrong number, not just the first.
  for (const Value& v : values) EXPECT_EQ(v.ours, v.appkit) << v.name;
}

}  // namespace
