/*
 * Tests build_stats_report_json, which turns an App's stored records, usage samples, timeline
 * spans and optional open span into compact JSON covering 30 local days that end on the date of
 * the given instant. Each test builds an App, either by hand or through merge_spans and
 * split_span_by_day_and_offset as the program records stretches. It then renders the report at a
 * chosen instant and compares slices of the text found by plain string search instead of parsing
 * it. A zone guard fixes the local time zone, so midnights and offset changes are deterministic.
 * The overload that takes a probe reads the shared APP cell, so the tests using it reset that cell
 * before and after.
 */
#include "report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "engine.hpp"
#include "json.hpp"
#include "probe.hpp"
#include "stats.hpp"
#include "support.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using namespace std::chrono_literals;

constexpr Date kToday{2025y, std::chrono::March, 7d};  // a Friday; the window starts 2025-02-06

// The text between `open` and the next `close` after it.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
  // When `open` is absent, a readable marker is returned so the failing expectation prints
  // something useful. When `close` is absent, find returns npos, the subtraction wraps to a huge
  // count, and substr then takes the rest of the text.
  const auto from = text.find(open);
  if (from == std::string::npos) return "<missing " + std::string(open) + ">";
  const auto start = from + open.size();
  return text.substr(start, text.find(close, start) - start);
}

// These bounds rely on the key order usage, records, spans. Each close includes the next key so
// that nested arrays, such as a record's apps, cannot end the slice early.
std::string usage_of(const std::string& r) { return between(r, "\"usage\":[", "],\"records\":"); }
std::string records_of(const std::string& r) { return between(r, "\"records\":[", "],\"spans\":"); }
// Span objects contain no arrays, so the first "]}" after "spans" is the end of the report.
std::string spans_of(const std::string& r) { return between(r, "\"spans\":[", "]}"); }
// The summary object of one day, without its date.
std::string day_of(const std::string& r, Date d) {
  // The returned text starts at the weekday value and stops before the day object's closing brace,
  // e.g. "\"Пт\",\"day\":7,\"count\":1,\"minutes\":25,\"idle\":10". Day objects have no nested
  // objects, so the first "}" ends them.
  return between(r, "{\"date\":\"" + date_text(d) + "\",\"weekday\":", "}");
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // The search resumes at at + 1 rather than after the match, so overlapping matches are counted
  // too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ReportTest : public ::testing::Test {
 protected:
  // Every test starts in this zone. Cases that need another zone create their own guard inside a
  // narrower scope.
  test::ZoneGuard zone_{"Europe/Moscow"};

  // The instant `secs` after the local midnight that starts `d`.
  static double at(Date d, double secs) { return static_cast<double>(*test::local_midnight(d)) + secs; }
  static double noon(Date d) { return at(d, 12 * 3600); }

  // Defaults to a 25-minute record with fixed clock texts and no apps, which is why single records
  // below sum to 25 minutes.
  static Record record(Date d, std::uint32_t minutes = 25) { return Record{d, "09:00", "09:25", minutes, {}, 0}; }
  // Empty title and 60 seconds by default, rendered as "secs":60.0.
  static Usage usage(Date d, std::string app, double secs = 60) { return Usage{d, std::move(app), "", secs}; }
  // start and end are seconds after the local midnight of `d`, so 86400 is the end of a full day.
  static Span span(Date d, SpanKind kind, std::uint32_t start, std::uint32_t end) { return Span{d, kind, start, end}; }

};

TEST_F(ReportTest, EmptyDataStillHasThirtyDays) {
  // A default App yields focusMin 25 from its stored settings. screenAccess is false only because
  // the third argument is false.
  const std::string report = build_stats_report_json(App{}, noon(kToday), false);
  EXPECT_TRUE(report.starts_with(
      "{\"today\":\"2025-03-07\",\"screenAccess\":false,\"focusMin\":25,\"days\":["
      "{\"date\":\"2025-02-06\",\"weekday\":\"Чт\",\"day\":6,\"count\":0,\"minutes\":0,\"idle\":0},"
      "{\"date\":\"2025-02-07\",\"weekday\":\"Пт\",\"day\":7,"))
      << report;
  EXPECT_TRUE(report.ends_with(
      "{\"date\":\"2025-03-07\",\"weekday\":\"Пт\",\"day\":7,\"count\":0,\"minutes\":0,\"idle\":0}],"
      "\"usage\":[],\"records\":[],\"spans\":[]}"))
      << report;
  // Exactly 30 day objects, each with zero totals, and no spaces anywhere in the output.
  EXPECT_EQ(occurrences(report, "\"weekday\":"), 30u);
  EXPECT_EQ(occurrences(report, "\"count\":0,\"minutes\":0,\"idle\":0}"), 30u);
  EXPECT_EQ(report.find(' '), std::string::npos);
}

TEST_F(ReportTest, WeekdaysAndDaysOfTheMonth) {
  const Date sunday{2025y, std::chrono::March, 9d};
  // Rendering on a Sunday puts a full Monday-to-Sunday week in the window. The last case checks
  // that day numbers restart at the month boundary.
  const std::string report = build_stats_report_json(App{}, noon(sunday), false);
  const std::pair<Date, const char*> cases[] = {
      {Date{2025y, std::chrono::March, 3d}, "\"Пн\",\"day\":3,"},
      {Date{2025y, std::chrono::March, 4d}, "\"Вт\",\"day\":4,"},
      {Date{2025y, std::chrono::March, 5d}, "\"Ср\",\"day\":5,"},
      {Date{2025y, std::chrono::March, 6d}, "\"Чт\",\"day\":6,"},
      {Date{2025y, std::chrono::March, 7d}, "\"Пт\",\"day\":7,"},
      {Date{2025y, std::chrono::March, 8d}, "\"Сб\",\"day\":8,"},
      {Date{2025y, std::chrono::March, 9d}, "\"Вс\",\"day\":9,"},
      {Date{2025y, std::chrono::February, 28d}, "\"Пт\",\"day\":28,"},
  };
  for (const auto& [date, expected] : cases) EXPECT_TRUE(day_of(report, date).starts_with(expected)) << date_text(date);
}

TEST_F(ReportTest, WindowIsTodayAndTheTwentyNineDaysBefore) {
  // -29 is the earliest kept day; -30 and +1 lie just outside the window on either side.
  const Date first = add_days(kToday, -29);
  const Date too_old = add_days(kToday, -30);
  const Date future = add_days(kToday, 1);
  App app;
  // Each date gets one entry in each of the three lists. too_old and first are pushed before
  // future and kToday, so the kept entries must appear as first, then today.
  for (Date d : {too_old, first, future, kToday}) {
    app.data.history.push_back(record(d));
    app.data.usage.push_back(usage(d, date_text(d)));
    app.data.spans.push_back(span(d, SpanKind::idle, 0, 10));
  }
  const std::string report = build_stats_report_json(app, noon(kToday), false);

  const std::string in_first = "\"date\":\"" + date_text(first) + "\"";
  const std::string in_today = "\"date\":\"" + date_text(kToday) + "\"";
  // Each list keeps exactly the two in-window entries in stored order.
  for (const std::string& list : {usage_of(report), records_of(report), spans_of(report)}) {
    EXPECT_EQ(occurrences(list, "{\"date\":"), 2u) << list;
    EXPECT_LT(list.find(in_first), list.find(in_today)) << list;
  }
  // Dates outside the window appear nowhere, not even as day summaries.
  EXPECT_EQ(report.find(date_text(too_old)), std::string::npos);
  EXPECT_EQ(report.find(date_text(future)), std::string::npos);
  // One record of 25 minutes and one idle span of 0..10 give count 1, minutes 25, idle 10.
  EXPECT_EQ(day_of(report, first), "\"Чт\",\"day\":6,\"count\":1,\"minutes\":25,\"idle\":10");
  EXPECT_EQ(day_of(report, kToday), "\"Пт\",\"day\":7,\"count\":1,\"minutes\":25,\"idle\":10");
}

TEST_F(ReportTest, DaySummariesSumRecordsAndIdleSpans) {
  const Date yesterday = add_days(kToday, -1);
  App app;
  // Today has three records: 25 + 25 + 50 = 100 minutes. Yesterday's single record gives 50.
  app.data.history = {record(kToday), record(yesterday, 50), record(kToday, 25), record(kToday, 50)};
  app.data.spans = {
      span(kToday, SpanKind::focus, 0, 100),   // not idle
      span(kToday, SpanKind::idle, 100, 160),
      span(kToday, SpanKind::brk, 160, 400),   // not idle
      span(kToday, SpanKind::idle, 500, 400),  // end below start adds nothing
      span(kToday, SpanKind::idle, 1000, 1030),
      span(yesterday, SpanKind::idle, 86000, 86400),
  };
  const std::string report = build_stats_report_json(app, noon(kToday), false);
  // Idle today is 60 (100..160) plus 30 (1000..1030) = 90. The focus and break spans are skipped,
  // and the reversed 500..400 span adds 0 rather than -100.
  EXPECT_EQ(day_of(report, kToday), "\"Пт\",\"day\":7,\"count\":3,\"minutes\":100,\"idle\":90");
  EXPECT_EQ(day_of(report, yesterday), "\"Чт\",\"day\":6,\"count\":1,\"minutes\":50,\"idle\":400");
}

TEST_F(ReportTest, OpenSpanIsShownOnceItLastedASecond) {
  struct Case {
    const char* name;
    std::optional<SpanKind> kind;
    // Seconds the open span has run when the report is built.
    double age;
    const char* piece;  // nullptr: none
  };
  // Fractional seconds are cut off: 0.6 s shows nothing, 1 s ends at 36001, and 90.7 s ends at
  // 36090. The 1 s focus piece adjoins the stored focus span, so it is marked continuing. The
  // break differs in kind, so it is not, and an open span with no kind shows nothing even after
  // 500 s.
  const Case cases[] = {
      {"0.6 s", SpanKind::focus, 0.6, nullptr},
      {"1 s", SpanKind::focus, 1.0,
       "{\"date\":\"2025-03-07\",\"kind\":\"focus\",\"start\":36000,\"end\":36001,\"continues\":true}"},
      {"90.7 s", SpanKind::brk, 90.7, "{\"date\":\"2025-03-07\",\"kind\":\"break\",\"start\":36000,\"end\":36090}"},
      {"no kind", std::nullopt, 500, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    // A stored span that the open one continues: the pieces are written apart, the open one marked.
    app.data.spans = {span(kToday, SpanKind::focus, 35000, 36000)};
    app.open_span = OpenSpan{c.kind, at(kToday, 36000), at(kToday, 36000)};
    // Only the spans list is compared, so the stored 35000..36000 piece must stay first and
    // unchanged in every case.
    const std::string spans = spans_of(build_stats_report_json(app, at(kToday, 36000) + c.age, false));
    std::string expected = "{\"date\":\"2025-03-07\",\"kind\":\"focus\",\"start\":35000,\"end\":36000}";
    if (c.piece) expected += std::string(",") + c.piece;
    EXPECT_EQ(spans, expected);
  }
}

TEST_F(ReportTest, OpenIdleSpanAcrossMidnightCountsForBothDays) {
  const Date yesterday = add_days(kToday, -1);
  App app;
  app.data.spans = {span(yesterday, SpanKind::focus, 80000, 86390)};
  // The open idle span starts 10 s before midnight and is rendered 20 s after it.
  app.open_span = OpenSpan{SpanKind::idle, at(yesterday, 86390), at(kToday, 10)};
  const std::string report = build_stats_report_json(app, at(kToday, 20), false);
  // It is split at midnight into 86390..86400 on the earlier date and 0..20 on the later one. The
  // later piece carries no continuing mark.
  EXPECT_EQ(spans_of(report),
            "{\"date\":\"2025-03-06\",\"kind\":\"focus\",\"start\":80000,\"end\":86390},"
            "{\"date\":\"2025-03-06\",\"kind\":\"idle\",\"start\":86390,\"end\":86400},"
            "{\"date\":\"2025-03-07\",\"kind\":\"idle\",\"start\":0,\"end\":20}");
  // Each day's idle total counts only its own piece: 10 s and 20 s.
  EXPECT_EQ(day_of(report, yesterday), "\"Чт\",\"day\":6,\"count\":0,\"minutes\":0,\"idle\":10");
  EXPECT_EQ(day_of(report, kToday), "\"Пт\",\"day\":7,\"count\":0,\"minutes\":0,\"idle\":20");
  // The open span itself is left as it was.
  EXPECT_EQ(app.open_span.kind, SpanKind::idle);
  EXPECT_TRUE(app.data.spans.size() == 1);
}

// Pauses as the page counts them: idle spans of a date, less those that continue the one before.
std::size_t pauses_on(const std::string& spans, Date d) {
  const std::string idle = "{\"date\":\"" + date_text(d) + "\",\"kind\":\"idle\",";
  std::size_t n = 0;
  for (auto at = spans.find(idle); at != std::string::npos; at = spans.find(idle, at + 1)) {
    // substr stops at this object's closing brace, so a continuing mark on a later object is not
    // attributed to this one.
    if (spans.substr(at, spans.find('}', at) - at).find("\"continues\":true") == std::string::npos) ++n;
  }
  return n;
}

// A stretch recorded as the program records it: cut, then merged into the timeline.
struct Stretch {
  SpanKind kind;
  // Unix seconds, before any cut by local day or offset.
  double start;  // UTC
  double end;
};

void record_all(App& app, const std::vector<Stretch>& stretches) {
  // Each stretch is cut at local midnights and offset changes, then merged. Merging joins
  // adjoining pieces of one kind, so two recorded minutes of idle become one stored span, such as
  // 7080..7200 below.
  for (const Stretch& s : stretches) merge_spans(app.data.spans, split_span_by_day_and_offset(s.kind, s.start, s.end));
}

// An automatic pause kept open from `start` to `now`, recorded every 60 s as the tick does.
void pause_kept_open(App& app, double start, double now) {
  double from = start;
  // Only whole 60 s chunks are recorded. For a start of 06:58 and now of 07:01:30 UTC, three
  // chunks are stored and 07:01..07:01:30 stays open, which is the 10860..10890 piece.
  for (; from + 60 <= now; from += 60) record_all(app, {{SpanKind::idle, from, from + 60}});
  app.open_span = OpenSpan{SpanKind::idle, from, now};
}

// A pause through an offset change is cut there; the report marks the later piece as continuing the
// earlier one, and only that: a pause that ends before the change and another after it stay two.
TEST_F(ReportTest, PiecesOfOnePauseAcrossAnOffsetChangeContinueOneAnother) {
  using test::utc_instant;
  // Short names keep the case table narrow.
  const SpanKind F = SpanKind::focus, I = SpanKind::idle;
  struct Case {
    const char* what;
    const char* zone;
    std::vector<Stretch> recorded;
    // Pairs of Unix seconds, handed to pause_kept_open.
    std::optional<std::pair<double, double>> open;  // an automatic pause still going on: start, now
    const char* spans;
    std::size_t pauses;
  };
  // New York: 8 March 2026 02:00 EST became 03:00 EDT (07:00 UTC); 1 November 2026 02:00 EDT became
  // 01:00 EST (06:00 UTC). Lord Howe: 4 October 2026 02:00 +10:30 became 02:30 +11 (15:30 UTC the day
  // before); 5 April 2026 02:00 +11 became 01:30 +10:30 (15:00 UTC the day before).
  const std::vector<Case> cases = {
      {"New York, forward", "America/New_York",
       {{F, utc_instant(2026, 3, 8, 6, 25), utc_instant(2026, 3, 8, 6, 50)},
        {I, utc_instant(2026, 3, 8, 6, 50), utc_instant(2026, 3, 8, 7, 10)},
        {F, utc_instant(2026, 3, 8, 7, 10), utc_instant(2026, 3, 8, 7, 20)}},
       std::nullopt,
       R"({"date":"2026-03-08","kind":"focus","start":5100,"end":6600},)"
       R"({"date":"2026-03-08","kind":"idle","start":6600,"end":7200},)"
       R"({"date":"2026-03-08","kind":"idle","start":10800,"end":11400,"continues":true},)"
       R"({"date":"2026-03-08","kind":"focus","start":11400,"end":12000})",
       1},
      {"New York, back", "America/New_York",
       {{I, utc_instant(2026, 11, 1, 5, 50), utc_instant(2026, 11, 1, 6, 10)}},
       std::nullopt,
       R"({"date":"2026-11-01","kind":"idle","start":6600,"end":7200},)"
       R"({"date":"2026-11-01","kind":"idle","start":3600,"end":4200,"continues":true})",
       1},
      {"Lord Howe, forward half an hour", "Australia/Lord_Howe",
       {{I, utc_instant(2026, 10, 3, 15, 20), utc_instant(2026, 10, 3, 15, 40)}},
       std::nullopt,
       R"({"date":"2026-10-04","kind":"idle","start":6600,"end":7200},)"
       R"({"date":"2026-10-04","kind":"idle","start":9000,"end":9600,"continues":true})",
       1},
      {"Lord Howe, back half an hour", "Australia/Lord_Howe",
       {{I, utc_instant(2026, 4, 4, 14, 50), utc_instant(2026, 4, 4, 15, 10)}},
       std::nullopt,
       R"({"date":"2026-04-05","kind":"idle","start":6600,"end":7200},)"
       R"({"date":"2026-04-05","kind":"idle","start":5400,"end":6000,"continues":true})",
       1},
      // Havana: 1 November 2026 01:00 CDT became 00:00 CST (05:00 UTC), the hour after midnight twice.
      {"Havana, back to midnight", "America/Havana",
       {{I, utc_instant(2026, 11, 1, 4, 50), utc_instant(2026, 11, 1, 5, 10)}},
       std::nullopt,
       R"({"date":"2026-11-01","kind":"idle","start":3000,"end":3600},)"
       R"({"date":"2026-11-01","kind":"idle","start":0,"end":600,"continues":true})",
       1},
      {"New York, forward, the pause still going on", "America/New_York", {},
       std::pair{utc_instant(2026, 3, 8, 6, 58), utc_instant(2026, 3, 8, 7, 1, 30)},
       R"({"date":"2026-03-08","kind":"idle","start":7080,"end":7200},)"
       R"({"date":"2026-03-08","kind":"idle","start":10800,"end":10860,"continues":true},)"
       R"({"date":"2026-03-08","kind":"idle","start":10860,"end":10890,"continues":true})",
       1},
      {"New York, back, the pause still going on", "America/New_York", {},
       std::pair{utc_instant(2026, 11, 1, 5, 59, 30), utc_instant(2026, 11, 1, 6, 0, 50)},
       R"({"date":"2026-11-01","kind":"idle","start":7170,"end":7200},)"
       R"({"date":"2026-11-01","kind":"idle","start":3600,"end":3630,"continues":true},)"
       R"({"date":"2026-11-01","kind":"idle","start":3630,"end":3650,"continues":true})",
       1},
      // The timer stood still between them: nothing else was recorded.
      {"New York, forward, one pause before and one after", "America/New_York",
       {{I, utc_instant(2026, 3, 8, 6, 50), utc_instant(2026, 3, 8, 6, 59)},
        {I, utc_instant(2026, 3, 8, 7, 1), utc_instant(2026, 3, 8, 7, 10)}},
       std::nullopt,
       R"({"date":"2026-03-08","kind":"idle","start":6600,"end":7140},)"
       R"({"date":"2026-03-08","kind":"idle","start":10860,"end":11400})",
       2},
      {"New York, back, one pause up to the change and one a minute after", "America/New_York",
       {{I, utc_instant(2026, 11, 1, 5, 40), utc_instant(2026, 11, 1, 6, 0)},
        {I, utc_instant(2026, 11, 1, 6, 1), utc_instant(2026, 11, 1, 6, 10)}},
       std::nullopt,
       R"({"date":"2026-11-01","kind":"idle","start":6000,"end":7200},)"
       R"({"date":"2026-11-01","kind":"idle","start":3660,"end":4200})",
       2},
      {"Lord Howe, back, one pause in each pass of the repeated half hour", "Australia/Lord_Howe",
       {{I, utc_instant(2026, 4, 4, 14, 40), utc_instant(2026, 4, 4, 14, 50)},
        {F, utc_instant(2026, 4, 4, 14, 50), utc_instant(2026, 4, 4, 15, 20)},
        {I, utc_instant(2026, 4, 4, 15, 20), utc_instant(2026, 4, 4, 15, 30)}},
       std::nullopt,
       R"({"date":"2026-04-05","kind":"idle","start":6000,"end":6600},)"
       R"({"date":"2026-04-05","kind":"focus","start":6600,"end":7200},)"
       R"({"date":"2026-04-05","kind":"focus","start":5400,"end":6600,"continues":true},)"
       R"({"date":"2026-04-05","kind":"idle","start":6600,"end":7200})",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This guard replaces the fixture's zone only until the end of this iteration.
    test::ZoneGuard zone(c.zone);
    App app;
    record_all(app, c.recorded);
    // Ten minutes after the last recorded end nothing is open. Cases with no recorded stretches
    // always set `open`, which replaces this 0.
    double now = c.recorded.empty() ? 0 : c.recorded.back().end + 600;
    if (c.open) {
      pause_kept_open(app, c.open->first, c.open->second);
      now = c.open->second;
    }
    // In the first New York case, 06:50 UTC is 01:50 EST, i.e. 6600 s after midnight. The pause is
    // cut at 07:00 UTC, where the clock jumps from 7200 to 10800, and the later piece 10800..11400
    // is marked continuing.
    const std::string report = build_stats_report_json(app, now, false);
    const std::string spans = spans_of(report);
    EXPECT_EQ(spans, c.spans);
    // Pauses are counted on the local date of `now`. Where a gap or another kind separates two
    // idle pieces, the later one is not marked, so the count is 2. In the Lord Howe case it is the
    // focus that continues across the change, not the second pause.
    EXPECT_EQ(pauses_on(spans, local_from_unix_secs(now).date), c.pauses);
  }
}

// The reports the page's tests read, in New York: on the day before, two pauses of their own; on
// the day of the change, a focus from 01:35 to 01:50 on the clock, then a pause across the change,
// in spring followed by 10 more minutes of focus, in autumn still going on.
TEST_F(ReportTest, PausesAcrossAnOffsetChangeMatchThePageFixtures) {
  using test::utc_instant;
  // Short names keep the stretch lists narrow.
  const SpanKind F = SpanKind::focus, I = SpanKind::idle;
  test::ZoneGuard zone("America/New_York");
  struct Case {
    const char* fixture;
    Date today;
    std::optional<double> pause_end;  // none: still going on
    double now;
  };
  const Case cases[] = {
      {"stats_report_pause_forward.json", test::ymd(2026, 3, 8), utc_instant(2026, 3, 8, 7, 10),
       utc_instant(2026, 3, 8, 7, 40)},
      {"stats_report_pause_back.json", test::ymd(2026, 11, 1), std::nullopt, utc_instant(2026, 11, 1, 6, 10, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Date yesterday = add_days(c.today, -1);
    App app;
    // 09:00 on the day before, followed by two cycles of 1500 s focus and 300 s idle.
    const double y9 = at(yesterday, 9 * 3600);
    record_all(app, {{F, y9, y9 + 1500}, {I, y9 + 1500, y9 + 1800}, {F, y9 + 1800, y9 + 3300},
                     {I, y9 + 3300, y9 + 3600}});
    app.data.history = {Record{yesterday, "09:00", "09:25", 25, {}, 300},
                        Record{yesterday, "09:30", "09:55", 25, {}, 300}};
    // 110 minutes after midnight is 01:50 on the clock, since both changes happen at 02:00. The
    // focus before it starts at 95 minutes, 01:35.
    const double pause_start = at(c.today, 110 * 60);
    record_all(app, {{F, at(c.today, 95 * 60), pause_start}});
    if (c.pause_end) {
      // In spring the pause ends at 07:10 UTC and is followed by 600 s of focus.
      record_all(app, {{I, pause_start, *c.pause_end}, {F, *c.pause_end, *c.pause_end + 600}});
      app.data.history.push_back(Record{c.today, "01:35", "03:20", 25, {}, 1200});
    } else {
      // In autumn the pause is recorded minute by minute and left open until `now`.
      pause_kept_open(app, pause_start, c.now);
    }
    // NK_FIXTURES is a directory prefix supplied at build time.
    const std::string fixture = test::read_file(std::string(NK_FIXTURES "/") + c.fixture);
    // Stops the case when the file is empty or unread, so a missing fixture is not reported as a
    // text mismatch.
    ASSERT_FALSE(fixture.empty());
    // The whole text must match byte for byte, with screenAccess true from the third argument.
    EXPECT_EQ(build_stats_report_json(app, c.now, true), fixture);
  }
}

TEST_F(ReportTest, ScriptEndIsEscapedEverywhere) {
  App app;
  app.data.usage = {Usage{kToday, "a</b", "</script><script>alert(1)</script>", 1}};
  // The same rule is checked on a record's app name as well as on both usage fields.
  app.data.history = {Record{kToday, "09:00", "09:25", 25, {AppTime{"x</y", 5}}, 0}};
  const std::string report = build_stats_report_json(app, noon(kToday), false);
  // No "</" may remain anywhere; every occurrence is written as "<\/".
  EXPECT_EQ(report.find("</"), std::string::npos);
  EXPECT_NE(report.find(R"("app":"a<\/b","title":"<\/script><script>alert(1)<\/script>")"), std::string::npos);
  EXPECT_NE(report.find(R"({"app":"x<\/y","secs":5.0})"), std::string::npos);
}

// "<!--" followed by "<script" would put the page's HTML parser in a state where the page's own
// "</script>" no longer ends the element, so the rest of the page became script text.
TEST_F(ReportTest, CommentOpenerIsEscapedAndReadsBackTheSame) {
  const std::pair<const char*, const char*> cases[] = {
      {"<!--<script>", R"("<\u0021--<script>")"},
      {"Почта <!-- x", R"("Почта <\u0021-- x")"},
      {"<!--</script>", R"("<\u0021--<\/script>")"},
      {"<<!--<</", R"("<<\u0021--<<\/")"},
      {"<!-x <!- -", R"("<!-x <!- -")"},
      {"<!", R"("<!")"},
  };
  for (const auto& [title, written] : cases) {
    SCOPED_TRACE(title);
    App app;
    app.data.usage = {Usage{kToday, "Browser", title, 1}};
    const std::string report = build_stats_report_json(app, noon(kToday), false);
    EXPECT_EQ(report.find("<!--"), std::string::npos);
    EXPECT_NE(report.find(std::string("\"title\":") + written + ","), std::string::npos) << report;
    // Reading the written JSON back gives the original title, so the escape changes only the
    // spelling, not the value.
    json::Reader reader(written);
    EXPECT_EQ(reader.read_text(), title);
  }
}

TEST_F(ReportTest, ListsKeepStoredOrderAndDataFileValueForms) {
  const Date yesterday = add_days(kToday, -1);
  App app;
  // The order is neither date order nor app order. The report must keep it as stored.
  app.data.usage = {
      Usage{kToday, "B", "tab\there \"quoted\"", 25},
      Usage{yesterday, "Редактор", "заметки", 0.1},
      Usage{kToday, "A", "", 1e16},
  };
  // Seconds are written as doubles: 25 becomes 25.0, 0.1 stays 0.1, and 1e16 becomes 1e+16. The
  // tab is written as \t and the quotes are escaped.
  EXPECT_EQ(usage_of(build_stats_report_json(app, noon(kToday), false)),
            R"({"date":"2025-03-07","app":"B","title":"tab\there \"quoted\"","secs":25.0},)"
            R"({"date":"2025-03-06","app":"Редактор","title":"заметки","secs":0.1},)"
            R"({"date":"2025-03-07","app":"A","title":"","secs":1e+16})");
}

TEST_F(ReportTest, FocusLengthComesFromTheStoredSettings) {
  App app;
  // The stored value 0 is reported even though the engine holds 50, so zero is not replaced by a
  // default.
  app.data.settings.durations.focus_min = 0;
  app.engine.durations.focus_min = 50;
  EXPECT_NE(build_stats_report_json(app, noon(kToday), false).find("\"focusMin\":0,"), std::string::npos);
}

TEST_F(ReportTest, HeldUsageSamplesAreLeftOut) {
  App app;
  app.data.usage = {usage(kToday, "Stored")};
  // Samples still pending are not part of the usage list.
  app.pending_samples = {usage(kToday, "Held")};
  EXPECT_EQ(usage_of(build_stats_report_json(app, noon(kToday), false)),
            R"({"date":"2025-03-07","app":"Stored","title":"","secs":60.0})");
}

TEST_F(ReportTest, SmallReportMatchesTheGoldenText) {
  const Date yesterday = add_days(kToday, -1);
  App app;
  app.data.history = {
      Record{yesterday, "17:10", "17:35", 25, {AppTime{"Терминал", 1500}}, 0},
      Record{kToday, "09:00", "09:25", 25, {AppTime{"Editor", 1380}, AppTime{"Браузер", 120.5}}, 45},
  };
  app.data.usage = {
      Usage{yesterday, "Терминал", "~/src", 1500},
      Usage{kToday, "Editor", "notes.md", 1380},
      Usage{kToday, "Браузер", "Почта", 120.5},
  };
  app.data.spans = {
      span(yesterday, SpanKind::focus, 62400, 63900),
      span(kToday, SpanKind::focus, 32400, 33855),
      span(kToday, SpanKind::idle, 33855, 33900),
  };
  // An open break from 33900 to 33960, rendered at 33960.7, so its end is cut to 33960.
  app.open_span = OpenSpan{SpanKind::brk, at(kToday, 33900), at(kToday, 33960)};
  const std::string golden = test::read_file(NK_FIXTURES "/stats_report_small.json");
  ASSERT_FALSE(golden.empty());
  // Compared whole against the golden file, which covers non-ASCII names, fractional app seconds
  // and the open piece.
  EXPECT_EQ(build_stats_report_json(app, at(kToday, 33960.7), true), golden);
}

// Every method returns a fixed value; only screen_capture_allowed depends on the constructor
// argument.
class FixedProbe : public Probe {
 public:
  explicit FixedProbe(bool allowed) : allowed_(allowed) {}
  double seconds_since_input() override { return 0; }
  std::optional<FrontApp> frontmost_app() override { return std::nullopt; }
  std::int64_t own_pid() override { return 1; }
  std::vector<WindowInfo> window_list() override { return {}; }
  bool screen_capture_allowed() override { return allowed_; }

 private:
  bool allowed_;
};

TEST_F(ReportTest, CellWrapperAsksTheProbeAndNeedsAState) {
  // With the shared cell empty the report is "{}", whatever the probe says.
  APP.borrow_mut()->reset();
  FixedProbe allowed(true);
  EXPECT_EQ(build_stats_report_json(allowed), "{}");

  *APP.borrow_mut() = App{};
  // This overload picks the instant itself, so only the start of the report is checked here.
  const std::string report = build_stats_report_json(allowed);
  EXPECT_TRUE(report.starts_with("{\"today\":\"")) << report;
  // screenAccess comes from the probe's screen_capture_allowed.
  EXPECT_NE(report.find("\"screenAccess\":true,"), std::string::npos);
  FixedProbe denied(false);
  EXPECT_NE(build_stats_report_json(denied).find("\"screenAccess\":false,"), std::string::npos);
  // Emptied again so that later tests start with no shared state.
  APP.borrow_mut()->reset();
}

// Before the wall clock is first read no date is known: the page gets what it gets without a state
// and shows its fixed parts, rather than the 30 days up to the epoch.
TEST_F(ReportTest, NoDayIsReportedBeforeTheWallClockIsRead) {
  App app;
  app.wall_clock_unread = true;
  app.data.history.push_back(record(1970y / std::chrono::January / 1));
  app.open_span = OpenSpan{SpanKind::focus, 0, 0};
  // Both the epoch and a normal instant give "{}", even though the App holds data and an open
  // span.
  for (const double now : {0.0, noon(kToday)}) EXPECT_EQ(build_stats_report_json(app, now, true), "{}") << now;
  *APP.borrow_mut() = std::move(app);
  FixedProbe allowed(true);
  // The probe overload gives the same result when the shared cell holds such an App.
  EXPECT_EQ(build_stats_report_json(allowed), "{}");
  APP.borrow_mut()->reset();
}

}  // namespace
}  // namespace nk
