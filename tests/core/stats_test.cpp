// Usage entries, session totals, window titles and the history record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine.hpp"
#include "stats.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using test::ymd;

std::string repeat(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(AddUsage, TitleIsTrimmedThenCutToScalarValues) {
  struct Case {
    const char* what;
    std::string title;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"130 ASCII characters keep the first 120", repeat("a", 130), repeat("a", 120)},
      // Two bytes each: a byte cut would keep only 60 of them or split one in half.
      {"130 Cyrillic letters keep the first 120", repeat("ж", 130), repeat("ж", 120)},
      {"blank title", "   \t ", ""},
      {"trimmed before the cut", repeat(" ", 10) + repeat("b", 120) + "c", repeat("b", 120)},
      {"no trim after the cut", repeat("d", 119) + " e", repeat("d", 119) + " "},
      {"non-breaking spaces trimmed", "\u00a0Doc\u3000", "Doc"},
  };
  for (const Case& c : cases) {
    std::vector<Usage> usage;
    add_usage(usage, ymd(2024, 5, 1), "App", c.title, 1);
    ASSERT_EQ(usage.size(), 1u) << c.what;
    EXPECT_EQ(usage[0].title, c.stored) << c.what;
  }
}

TEST(AddUsage, SumsWithinOneDateAndWalksBackOnlyOverThatDate) {
  const Date d1 = ymd(2024, 5, 1);
  const Date d2 = ymd(2024, 5, 2);
  std::vector<Usage> usage;
  add_usage(usage, d1, "Editor", "a.txt", 1.5);
  add_usage(usage, d1, "Mail", "Inbox", 2);
  add_usage(usage, d1, "Editor", " a.txt ", 1);  // same pair once trimmed, not the last entry
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].secs, 2.5);

  add_usage(usage, d2, "Editor", "a.txt", 3);  // next date: new entry
  ASSERT_EQ(usage.size(), 3u);
  EXPECT_EQ(usage[2], (Usage{d2, "Editor", "a.txt", 3}));

  // An earlier entry of d1 hides behind the d2 entry: a new one is appended.
  add_usage(usage, d1, "Mail", "Inbox", 4);
  ASSERT_EQ(usage.size(), 4u);
  EXPECT_EQ(usage[1].secs, 2);
  EXPECT_EQ(usage[3], (Usage{d1, "Mail", "Inbox", 4}));

  // Application and title are compared exactly.
  add_usage(usage, d1, "mail", "Inbox", 1);
  EXPECT_EQ(usage.size(), 5u);
}

TEST(AddAppTime, KeepsFirstSeenOrderAndSums) {
  std::vector<AppTime> apps;
  add_app_time(apps, "B", 1);
  add_app_time(apps, "A", 2);
  add_app_time(apps, "B", 3);
  EXPECT_EQ(apps, (std::vector<AppTime>{{"B", 4}, {"A", 2}}));
}

TEST(DrainPendingSamples, CommitsInOrderToUsageAndSession) {
  App app;
  const Date d = ymd(2024, 5, 1);
  app.pending_samples = {{d, "Editor", "x", 1}, {d, "Mail", "", 2}, {d, "Editor", "x", 1.5}};
  app.session_apps = {{"Mail", 1}};
  drain_pending_samples(app);
  EXPECT_TRUE(app.pending_samples.empty());
  EXPECT_EQ(app.data.usage, (std::vector<Usage>{{d, "Editor", "x", 2.5}, {d, "Mail", "", 2}}));
  EXPECT_EQ(app.session_apps, (std::vector<AppTime>{{"Mail", 3}, {"Editor", 2.5}}));
}

TEST(CleanWindowTitle, Table) {
  struct Case {
    const char* app;
    std::string title;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"Preview", "Report.pdf - Preview", "Report.pdf"},
      {"Firefox", "Inbox \u2014 Mozilla Firefox", "Inbox"},
      {"Preview", "A - B - Preview", "A - B"},
      {"Preview", "Preview", "Preview"},
      {"Pages", "Notes \u2013 Pages", "Notes"},
      {"Firefox", "Inbox - Mozilla Firefox", "Inbox"},
      {"Preview", "Report.pdf - preview", "Report.pdf - preview"},  // case-sensitive
      {"Preview", " - Preview", "- Preview"},                      // nothing before the suffix
      {"Preview", "\u200b\u200c\u200d\ufeff", ""},
      {"Preview", "\ufeff Re\u200bport.pdf - Pre\u200dview \u200b", "Report.pdf"},
      {"", "Report.pdf - ", "Report.pdf -"},  // an empty name strips nothing
      {"  ", "Report.pdf -   ", "Report.pdf -"},
      {"Preview", "Report.pdf  -  Preview", "Report.pdf  -  Preview"},  // separator is exact
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clean_window_title(c.app, c.title), c.result) << c.app << " / " << c.title;
  }
}

TEST(WindowTitleForPid, FirstNormalNamedWindowOfThePidInServerOrder) {
  const std::vector<WindowInfo> windows = {
      {std::nullopt, 0, "no owner"},
      {42, std::nullopt, "no layer"},
      {42, 25, "a panel"},
      {43, 0, "another process"},
      {42, 0, std::nullopt},
      {42, 0, " \t "},
      {42, 0, "  first  "},
      {42, 0, "second"},
  };
  EXPECT_EQ(window_title_for_pid(windows, 42), "  first  ");
  EXPECT_EQ(window_title_for_pid(windows, 43), "another process");
  EXPECT_EQ(window_title_for_pid(windows, 44), "");
  EXPECT_EQ(window_title_for_pid({}, 42), "");
}

class HistoryRecordTest : public ::testing::Test {
 protected:
  test::ZoneGuard zone{"UTC"};
  App app;
  // 2024-05-01 12:00:30 UTC
  DateTime end_at{1714564830, 0, 0};
};

TEST_F(HistoryRecordTest, StartInItsOwnOffsetEndAtTheTickMinutesAsSet) {
  // Began at 11:40 UTC, stored with an offset of +02:00: shows 13:40.
  app.focus_started = DateTime{1714563600, 0, 7200};
  app.engine.durations.focus_min = 0;  // the record keeps the raw setting
  const Record rec = history_record(app, end_at);
  EXPECT_EQ(rec.date, ymd(2024, 5, 1));
  EXPECT_EQ(rec.start, "13:40");
  EXPECT_EQ(rec.end, "12:00");
  EXPECT_EQ(rec.minutes, 0u);
}

TEST_F(HistoryRecordTest, WithoutFocusStartGoesBackFocusMinRealMinutes) {
  app.engine.durations.focus_min = 25;
  app.engine.secs_per_minute = 1;  // demo mode still goes back real minutes
  EXPECT_EQ(history_record(app, end_at).start, "11:35");
}

TEST_F(HistoryRecordTest, StartedBeforeMidnightCarriesTheEndDate) {
  const auto midnight = static_cast<std::int64_t>(test::utc_instant(2024, 5, 1, 0, 0));
  app.focus_started = DateTime{midnight - 600, 0, 0};
  const Record rec = history_record(app, DateTime{midnight + 900, 0, 0});
  EXPECT_EQ(rec.date, ymd(2024, 5, 1));
  EXPECT_EQ(rec.start, "23:50");
  EXPECT_EQ(rec.end, "00:15");
}

TEST_F(HistoryRecordTest, TopThreeAppsByRoundedSecondsWithStableTies) {
  app.session_apps = {{"tiny", 0.99}, {"a", 10.4}, {"b", 9.5}, {"c", 10.2}, {"d", 2.5}, {"e", 30}};
  const Record rec = history_record(app, end_at);
  // a, b and c all round to 10 and keep their order of first appearance; 0.99 s is dropped.
  EXPECT_EQ(rec.apps, (std::vector<AppTime>{{"e", 30}, {"a", 10}, {"b", 10}}));

  app.session_apps = {{"one", 0.5}, {"two", 2.5}};
  EXPECT_EQ(history_record(app, end_at).apps, (std::vector<AppTime>{{"two", 3}}));

  // One second before rounding is enough.
  app.session_apps = {{"almost", 0.999}, {"one", 1.0}};
  EXPECT_EQ(history_record(app, end_at).apps, (std::vector<AppTime>{{"one", 1}}));
}

TEST_F(HistoryRecordTest, IdleSecondsRoundedAndClamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, std::uint32_t>> cases = {
      {40.5, 41}, {40.49, 40}, {-3, 0}, {nan, 0}, {1e12, 4294967295u}};
  for (const auto& [secs, expected] : cases) {
    app.session_idle_secs = secs;
    EXPECT_EQ(history_record(app, end_at).idle_secs, expected) << secs;
  }
}

}  // namespace
}  // namespace nk
