#include "settings_message.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "datafile.hpp"
#include "engine.hpp"
#include "support.hpp"

namespace nk {
namespace {

constexpr double kNow = 1714543500;  // 2024-05-01 06:05 UTC

class SettingsMessageTest : public testing::Test {
 protected:
  test::ZoneGuard zone{"UTC"};
  test::ScratchDir dir;
  App make(bool demo = false) { return build_app_state(Data{}, dir / "data.json", demo, test::clocks_at(kNow)); }
  Settings saved_settings() { return std::get<Data>(parse_data(test::read_file(dir / "data.json"))).settings; }
};

// Every message either changes exactly one stored value (and the saved file) or nothing at all.
TEST_F(SettingsMessageTest, MessagesAndTheirEffect) {
  struct Case {
    const char* message;
    std::optional<SetRequest> request;
  };
  const Case cases[] = {
      {"set:focus:30", SetRequest{SettingId::focus, 30}},
      {"set:focus:+30", SetRequest{SettingId::focus, 30}},
      {"set:focus:030", SetRequest{SettingId::focus, 30}},
      {"set:idle_pause:0", SetRequest{SettingId::idle_pause, 0}},
      {"set:short_break:30", SetRequest{SettingId::short_break, 30}},
      {"set:long_break:60", SetRequest{SettingId::long_break, 60}},
      {"set:long_every:2", SetRequest{SettingId::long_every, 2}},
      {"set:idle_pause:600", SetRequest{SettingId::idle_pause, 600}},
      {"set:focus:00000000000000000005", SetRequest{SettingId::focus, 5}},
      {"set:focus:31", std::nullopt},
      {"set:idle_pause:45", std::nullopt},
      {"set:focus:-30", std::nullopt},
      {"set:focus: 30", std::nullopt},
      {"set:focus:30 ", std::nullopt},
      {"set:focus:", std::nullopt},
      {"set:focus:+", std::nullopt},
      {"set:focus:-", std::nullopt},
      {"set:focus:++30", std::nullopt},
      {"set:Focus:30", std::nullopt},
      {"set:focus:30:0", std::nullopt},
      {"set:focus", std::nullopt},
      {"set::30", std::nullopt},
      {"set:focus:0x1e", std::nullopt},
      {"set:focus:4294967296", std::nullopt},   // one past 32 bits
      {"set:focus:4294967326", std::nullopt},   // would wrap to 30
      {"set:idle_pause:4294967296", std::nullopt},  // would wrap to 0, an allowed value
      {"set:long_every:1", std::nullopt},
      {"set:short_break:0", std::nullopt},
      {"SET:focus:30", std::nullopt},
      {" set:focus:30", std::nullopt},
      {"set:focus:3\u0660", std::nullopt},  // a non-ASCII digit
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(parse_set_message(c.message), c.request);
    if (!c.request) continue;
    std::filesystem::remove(dir / "data.json");
    App app = make();
    Settings expected = app.data.settings;
    switch (c.request->id) {
      case SettingId::focus: expected.durations.focus_min = c.request->value; break;
      case SettingId::short_break: expected.durations.short_break_min = c.request->value; break;
      case SettingId::long_break: expected.durations.long_break_min = c.request->value; break;
      case SettingId::long_every: expected.durations.long_every = c.request->value; break;
      case SettingId::idle_pause: expected.idle_pause_secs = c.request->value; break;
    }
    apply_setting(app, *c.request, test::clocks_at(kNow));
    EXPECT_EQ(app.data.settings, expected);
    EXPECT_EQ(app.engine.durations, expected.durations);
    EXPECT_EQ(saved_settings(), expected);
  }
}

// A new phase length caps a paused remaining time, never lengthens it, in minutes of the engine.
TEST_F(SettingsMessageTest, PausedRemainingShrinksToTheNewLength) {
  struct Case {
    bool demo;
    Phase phase;
    double remaining_min;
    SetRequest request;
    double expected_min;
  };
  const Case cases[] = {
      {false, Phase::focus, 20, {SettingId::focus, 15}, 15},
      {true, Phase::focus, 20, {SettingId::focus, 15}, 15},
      {false, Phase::focus, 10, {SettingId::focus, 30}, 10},
      // Only long_every changes: the copy still happens and the short break's own length caps.
      {false, Phase::short_break, 12, {SettingId::long_every, 2}, 5},
      // Another phase's length does not touch the current one.
      {false, Phase::short_break, 4, {SettingId::long_break, 5}, 4},
      {false, Phase::long_break, 14, {SettingId::long_break, 10}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << wire_id(c.request.id) << "=" << c.request.value << " demo=" << c.demo);
    App app = make(c.demo);
    const double minute = c.demo ? 1 : 60;
    app.engine.phase = c.phase;
    app.engine.run_state = {Run::paused, 0, c.remaining_min * minute};
    apply_setting(app, c.request, test::clocks_at(kNow));
    EXPECT_EQ(app.engine.run_state.run, Run::paused);
    EXPECT_EQ(app.engine.run_state.remaining, c.expected_min * minute);
    EXPECT_EQ(app.engine.durations, app.data.settings.durations);
  }
}

TEST_F(SettingsMessageTest, RunningKeepsItsEndAndIdlePauseLeavesTheEngine) {
  App app = make();
  app.engine.run_state = {Run::running, kNow + 1200, 0};
  apply_setting(app, {SettingId::focus, 5}, test::clocks_at(kNow));
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::running, kNow + 1200, 0}));
  EXPECT_EQ(app.engine.durations.focus_min, 5u);

  app.engine.durations.focus_min = 99;  // the engine's copy is left alone when durations are equal
  app.data.settings.durations.focus_min = 99;
  apply_setting(app, {SettingId::idle_pause, 0}, test::clocks_at(kNow));
  EXPECT_EQ(app.data.settings.idle_pause_secs, 0u);
  EXPECT_EQ(app.engine.durations.focus_min, 99u);
  EXPECT_EQ(app.engine.run_state, (TimerState{Run::running, kNow + 1200, 0}));
}

TEST_F(SettingsMessageTest, AnEqualValueStillSaves) {
  App app = make();
  ASSERT_FALSE(std::filesystem::exists(dir / "data.json"));
  apply_setting(app, {SettingId::focus, 25}, test::clocks_at(kNow));
  EXPECT_TRUE(std::filesystem::exists(dir / "data.json"));
  EXPECT_EQ(saved_settings().durations.focus_min, 25u);
}

}  // namespace
}  // namespace nk
