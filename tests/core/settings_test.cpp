#include "settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support.hpp"

namespace nk {
namespace {

TEST(SettingChoices, EachRulerHasItsAllowedValuesAscending) {
  struct Case {
    SettingId id;
    std::size_t count;
    std::uint32_t first, second, last;
  };
  const Case cases[] = {
      {SettingId::focus, 24, 5, 10, 120},
      {SettingId::short_break, 30, 1, 2, 30},
      {SettingId::long_break, 12, 5, 10, 60},
      {SettingId::long_every, 7, 2, 3, 8},
      {SettingId::idle_pause, 10, 0, 20, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(wire_id(c.id)));
    const auto values = choices_for(c.id);
    ASSERT_EQ(values.size(), c.count);
    EXPECT_EQ(values.front(), c.first);
    EXPECT_EQ(values[1], c.second);
    EXPECT_EQ(values.back(), c.last);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
  }
  EXPECT_EQ(choices_for(SettingId::idle_pause),
            (std::vector<std::uint32_t>{0, 20, 30, 40, 60, 90, 120, 180, 300, 600}));
}

TEST(SettingChoices, DefaultsAreAllowedValues) {
  const Settings defaults;
  for (SettingId id : all_setting_ids) {
    const auto values = choices_for(id);
    EXPECT_NE(std::find(values.begin(), values.end(), stored_value(defaults, id)), values.end())
        << wire_id(id);
  }
}

TEST(SettingChoices, WireIdsAreMatchedExactly) {
  for (SettingId id : all_setting_ids) EXPECT_EQ(setting_from_wire_id(wire_id(id)), id);
  for (std::string_view text : {"Focus", "focus ", "", "idle", "long-break"}) {
    EXPECT_EQ(setting_from_wire_id(text), std::nullopt) << text;
  }
}

TEST(SettingLabels, ValueTexts) {
  struct Case {
    SettingId id;
    std::uint32_t value;
    const char* text;
  };
  const Case cases[] = {
      {SettingId::focus, 25, "25 мин"},
      {SettingId::focus, 7, "7 мин"},
      {SettingId::focus, 0, "0 мин"},
      {SettingId::short_break, 5, "5 мин"},
      {SettingId::long_break, 60, "60 мин"},
      {SettingId::long_every, 1, "каждые 1 нувелар"},
      {SettingId::long_every, 2, "каждые 2 нувелара"},
      {SettingId::long_every, 4, "каждые 4 нувелара"},
      {SettingId::long_every, 5, "каждые 5 нувеларов"},
      {SettingId::long_every, 8, "каждые 8 нувеларов"},
      {SettingId::long_every, 11, "каждые 11 нувеларов"},
      {SettingId::long_every, 12, "каждые 12 нувеларов"},
      {SettingId::long_every, 14, "каждые 14 нувеларов"},
      {SettingId::long_every, 21, "каждые 21 нувелар"},
      {SettingId::long_every, 22, "каждые 22 нувелара"},
      {SettingId::idle_pause, 0, "выключено"},
      {SettingId::idle_pause, 1, "через 1 с"},
      {SettingId::idle_pause, 20, "через 20 с"},
      {SettingId::idle_pause, 45, "через 45 с"},
      {SettingId::idle_pause, 59, "через 59 с"},
      {SettingId::idle_pause, 60, "через 1 мин"},
      {SettingId::idle_pause, 90, "через 1,5 мин"},
      {SettingId::idle_pause, 100, "через 1,7 мин"},
      {SettingId::idle_pause, 120, "через 2 мин"},
      {SettingId::idle_pause, 150, "через 2,5 мин"},
      {SettingId::idle_pause, 300, "через 5 мин"},
      {SettingId::idle_pause, 600, "через 10 мин"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label_for(c.id, c.value), c.text) << wire_id(c.id) << " " << c.value;
  }
}

TEST(SettingLabels, StopLabels) {
  struct Case {
    SettingId id;
    std::uint32_t value;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {SettingId::focus, 30, "30"},
      {SettingId::focus, 120, "120"},
      {SettingId::focus, 25, std::nullopt},
      {SettingId::short_break, 5, "5"},
      {SettingId::short_break, 30, "30"},
      {SettingId::short_break, 1, std::nullopt},
      {SettingId::long_break, 15, "15"},
      {SettingId::long_break, 45, "45"},
      {SettingId::long_break, 10, std::nullopt},
      {SettingId::long_every, 2, "2"},
      {SettingId::long_every, 8, "8"},
      {SettingId::long_every, 3, std::nullopt},
      {SettingId::idle_pause, 0, "выкл"},
      {SettingId::idle_pause, 30, "30 с"},
      {SettingId::idle_pause, 60, "1 мин"},
      {SettingId::idle_pause, 120, "2 мин"},
      {SettingId::idle_pause, 600, "10 мин"},
      {SettingId::idle_pause, 20, std::nullopt},
      {SettingId::idle_pause, 40, std::nullopt},
      {SettingId::idle_pause, 90, std::nullopt},
      {SettingId::idle_pause, 180, std::nullopt},
      {SettingId::idle_pause, 300, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stop_label(c.id, c.value), c.label) << wire_id(c.id) << " " << c.value;
  }
}

TEST(SettingsPage, DefaultSettingsMatchTheGoldenText) {
  const std::string golden = test::read_file(NK_FIXTURES "/settings_page_default.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(settings_page_json(Settings{}), golden);
}

TEST(SettingsPage, StoredValuesAreWrittenAsTheyAre) {
  Settings settings;
  settings.durations.focus_min = 7;  // no stop
  settings.durations.long_every = 0;
  settings.idle_pause_secs = 150;
  const std::string page = settings_page_json(settings);

  const auto field_tail = [&](std::string_view id) {
    const auto at = page.find("{\"id\":\"" + std::string(id) + "\"");
    const auto tail = page.find("],\"text\":", at);
    return page.substr(tail, page.find('}', tail) - tail + 1);
  };
  EXPECT_EQ(field_tail("focus"), "],\"text\":\"7 мин\",\"title\":\"Фокус\",\"value\":7}");
  EXPECT_EQ(field_tail("long_every"),
            "],\"text\":\"каждые 0 нувеларов\",\"title\":\"Частота длинного перерыва\",\"value\":0}");
  EXPECT_EQ(field_tail("idle_pause"),
            "],\"text\":\"через 2,5 мин\",\"title\":\"Пауза при простое\",\"value\":150}");

  // The rulers keep all their stops whatever the stored value.
  std::size_t stops = 0;
  for (auto at = page.find("{\"label\":"); at != std::string::npos; at = page.find("{\"label\":", at + 1)) ++stops;
  EXPECT_EQ(stops, 24u + 30 + 12 + 7 + 10);
}

}  // namespace
}  // namespace nk
