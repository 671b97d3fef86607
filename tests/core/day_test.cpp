// The activity timeline: cutting stretches at local midnights and offset changes, merging,
// recording, closing.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "datafile.hpp"
#include "engine.hpp"
#include "stats.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using test::local_instant;
using test::ymd;

TEST(SplitSpanByDayAndOffset, CutsAtLocalMidnights) {
  test::ZoneGuard zone{"Europe/Berlin"};
  const SpanKind F = SpanKind::focus;
  struct Case {
    const char* what;
    double start;
    double end;
    std::vector<Span> pieces;
  };
  const std::vector<Case> cases = {
      {"across midnight", local_instant(2024, 5, 1, 23, 59, 30), local_instant(2024, 5, 2, 0, 0, 30),
       {{ymd(2024, 5, 1), F, 86370, 86400}, {ymd(2024, 5, 2), F, 0, 30}}},
      {"ends exactly at midnight", local_instant(2024, 5, 1, 23, 0), local_instant(2024, 5, 2, 0, 0),
       {{ymd(2024, 5, 1), F, 82800, 86400}}},
      {"starts exactly at midnight", local_instant(2024, 5, 2, 0, 0), local_instant(2024, 5, 2, 0, 1),
       {{ymd(2024, 5, 2), F, 0, 60}}},
      {"a whole day in between", local_instant(2024, 5, 1, 12, 0), local_instant(2024, 5, 3, 6, 0),
       {{ymd(2024, 5, 1), F, 43200, 86400},
        {ymd(2024, 5, 2), F, 0, 86400},
        {ymd(2024, 5, 3), F, 0, 21600}}},
      {"fractions rounded down", local_instant(2024, 5, 1, 10, 0, 0.9),
       local_instant(2024, 5, 1, 10, 0, 2.5), {{ymd(2024, 5, 1), F, 36000, 36002}}},
      {"within one second", local_instant(2024, 5, 1, 10, 0, 0.1), local_instant(2024, 5, 1, 10, 0, 0.9),
       {}},
      {"end before start", local_instant(2024, 5, 1, 10, 0), local_instant(2024, 5, 1, 9, 0), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_span_by_day_and_offset(F, c.start, c.end), c.pieces) << c.what;
  }
}

// Where the zone's offset changes the piece is closed and the next opens at the new offset: each
// piece's end - start is time that passed, and a day the zone skipped gets none.
TEST(SplitSpanByDayAndOffset, CutsWhereTheOffsetChanges) {
  const SpanKind I = SpanKind::idle;
  struct Case {
    const char* what;
    const char* zone;
    double start;  // UTC
    double secs;   // that passed
    std::vector<Span> pieces;
  };
  using test::utc_instant;
  const std::vector<Case> cases = {
      // 8 March 2026 02:00 EST became 03:00 EDT (07:00 UTC).
      {"80 s across New York's spring-forward", "America/New_York", utc_instant(2026, 3, 8, 6, 59), 80,
       {{ymd(2026, 3, 8), I, 7140, 7200}, {ymd(2026, 3, 8), I, 10800, 10820}}},
      // 1 November 2026 02:00 EDT became 01:00 EST (06:00 UTC).
      {"120 s across New York's fall-back", "America/New_York", utc_instant(2026, 11, 1, 5, 59), 120,
       {{ymd(2026, 11, 1), I, 7140, 7200}, {ymd(2026, 11, 1), I, 3600, 3660}}},
      {"a whole day of 25 hours", "America/New_York", utc_instant(2026, 11, 1, 4, 0), 25 * 3600.0,
       {{ymd(2026, 11, 1), I, 0, 7200}, {ymd(2026, 11, 1), I, 3600, 86400}}},
      {"a whole day of 23 hours", "America/New_York", utc_instant(2026, 3, 8, 5, 0), 23 * 3600.0,
       {{ymd(2026, 3, 8), I, 0, 7200}, {ymd(2026, 3, 8), I, 10800, 86400}}},
      // Lord Howe moves half an hour: 4 October 2026 02:00 +10:30 became 02:30 +11 (15:30 UTC the
      // day before), and 5 April 2026 02:00 +11 became 01:30 +10:30 (15:00 UTC the day before).
      {"60 s across Lord Howe's spring-forward", "Australia/Lord_Howe", utc_instant(2026, 10, 3, 15, 29, 30), 60,
       {{ymd(2026, 10, 4), I, 7170, 7200}, {ymd(2026, 10, 4), I, 9000, 9030}}},
      {"120 s across Lord Howe's fall-back", "Australia/Lord_Howe", utc_instant(2026, 4, 4, 14, 59), 120,
       {{ymd(2026, 4, 5), I, 7140, 7200}, {ymd(2026, 4, 5), I, 5400, 5460}}},
      // Samoa skipped 30 December 2011: 29 December 24:00 -10 was 31 December 00:00 +14.
      {"across the day Samoa skipped", "Pacific/Apia", utc_instant(2011, 12, 30, 9, 59, 30), 60,
       {{ymd(2011, 12, 29), I, 86370, 86400}, {ymd(2011, 12, 31), I, 0, 30}}},
      // Havana's midnight of 12 March 2023 never happened: 00:00 CST was 01:00 CDT.
      {"across a midnight that did not happen", "America/Havana", utc_instant(2023, 3, 12, 4, 59, 30), 60,
       {{ymd(2023, 3, 11), I, 86370, 86400}, {ymd(2023, 3, 12), I, 3600, 3630}}},
  };
  for (const Case& c : cases) {
    test::ZoneGuard zone{c.zone};
    const std::vector<Span> pieces = split_span_by_day_and_offset(I, c.start, c.start + c.secs);
    EXPECT_EQ(pieces, c.pieces) << c.what;
    double passed = 0;
    for (const Span& p : pieces) passed += p.end - p.start;
    EXPECT_EQ(passed, c.secs) << c.what;
  }
}

// At the last date the file holds (the wall clock far past it reads as the storable span's end) the
// cutting ends there: east of UTC that date has no next day the file could hold.
TEST(SplitSpanByDayAndOffset, EndsAtTheLastDateTheFileHolds) {
  const double last = latest_storable_instant();
  struct Case {
    const char* zone;
    double start;
    double end;
    std::vector<Span> pieces;
  };
  const Date final_day = ymd(32767, 12, 31);
  const std::vector<Case> cases = {
      {"Europe/Moscow", last - 59, last, {{final_day, SpanKind::focus, 10740, 10799}}},
      {"Asia/Tokyo", last - 60, last + 1e12, {{final_day, SpanKind::focus, 32339, 32399}}},
      {"Pacific/Kiritimati", last - 3600, 1e300, {{final_day, SpanKind::focus, 46799, 50399}}},
  };
  for (const Case& c : cases) {
    test::ZoneGuard zone{c.zone};
    EXPECT_EQ(split_span_by_day_and_offset(SpanKind::focus, c.start, c.end), c.pieces) << c.zone;
  }
}

TEST(MergeSpans, ExtendsOnlyTheLastSpanWhenThePieceContinuesIt) {
  const Date d = ymd(2024, 5, 1);
  const SpanKind F = SpanKind::focus;
  const Span last{d, F, 100, 200};
  struct Case {
    const char* what;
    Span piece;
    std::vector<Span> result;
    std::optional<Span> own_last = {};  // in place of `last`
  };
  const std::vector<Case> cases = {
      {"2 s after the end", {d, F, 202, 300}, {{d, F, 100, 300}}},
      {"3 s after the end", {d, F, 203, 300}, {last, {d, F, 203, 300}}},
      {"a second before the end", {d, F, 199, 300}, {{d, F, 100, 300}}},
      {"2 s before the end, ending within it", {d, F, 198, 199}, {{d, F, 100, 200}}},  // the larger end stays
      // Inside it: the hour a clock set back repeats, time of its own.
      {"3 s before the end", {d, F, 197, 300}, {last, {d, F, 197, 300}}},
      {"at the start", {d, F, 100, 150}, {last, {d, F, 100, 150}}},
      {"before the start", {d, F, 99, 300}, {last, {d, F, 99, 300}}},
      // The last second before a clock is set back, then a piece from the end of the repeated hour:
      // near its end, yet earlier on the clock.
      {"before the start of a span under 2 s", {d, F, 7198, 7300}, {{d, F, 7199, 7200}, {d, F, 7198, 7300}},
       Span{d, F, 7199, 7200}},
      {"another kind", {d, SpanKind::idle, 200, 300}, {last, {d, SpanKind::idle, 200, 300}}},
      {"another date", {ymd(2024, 5, 2), F, 150, 300}, {last, {ymd(2024, 5, 2), F, 150, 300}}},
  };
  for (const Case& c : cases) {
    std::vector<Span> spans{c.own_last.value_or(last)};
    merge_spans(spans, {c.piece});
    EXPECT_EQ(spans, c.result) << c.what;
  }

  // An earlier span of the same kind is never extended.
  std::vector<Span> spans{{d, F, 0, 50}, {d, SpanKind::idle, 50, 60}};
  merge_spans(spans, {{d, F, 60, 70}, {d, F, 71, 80}});
  EXPECT_EQ(spans, (std::vector<Span>{{d, F, 0, 50}, {d, SpanKind::idle, 50, 60}, {d, F, 60, 80}}));
}

class RecordSpanTest : public ::testing::Test {
 protected:
  test::ZoneGuard zone{"UTC"};
  test::ScratchFile file;
  App app;
  double t = test::utc_instant(2024, 5, 1, 10, 0);

  void SetUp() override { app.data_path = file.path(); }
};

TEST_F(RecordSpanTest, StretchUnderOneSecondLeavesNoTrace) {
  app.data.spans = {{ymd(2024, 5, 1), SpanKind::idle, 35999, 36000}};
  record_span(app, SpanKind::idle, t, t + 0.9, t);
  EXPECT_EQ(app.session_idle_secs, 0);
  EXPECT_EQ(app.data.spans.size(), 1u);
  EXPECT_EQ(app.data.spans[0].end, 36000u);  // would have continued it, still dropped
  EXPECT_FALSE(file.exists());
}

TEST_F(RecordSpanTest, OneSecondIsTheShortestStretchRecorded) {
  struct Case {
    double length;
    std::vector<Span> spans;
    double idle_secs;
  };
  const Date d = ymd(2024, 5, 1);
  const std::vector<Case> cases = {
      {0.999, {}, 0},
      {1.0, {{d, SpanKind::idle, 36000, 36001}}, 1.0},
      {1.5, {{d, SpanKind::idle, 36000, 36001}}, 1.5},  // counted exactly, cut to whole seconds
  };
  for (const Case& c : cases) {
    app.data.spans.clear();
    app.session_idle_secs = 0;
    record_span(app, SpanKind::idle, t, t + c.length, t + 2);
    EXPECT_EQ(app.data.spans, c.spans) << c.length;
    EXPECT_EQ(app.session_idle_secs, c.idle_secs) << c.length;
  }
}

TEST_F(RecordSpanTest, IdleStretchCountsTowardsTheSessionAndSaves) {
  record_span(app, SpanKind::idle, t, t + 40, t + 41);
  EXPECT_EQ(app.session_idle_secs, 40);
  EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::idle, 36000, 36040}}));
  ASSERT_TRUE(file.exists());
  EXPECT_EQ(load_data(file.path()).spans, app.data.spans);

  record_span(app, SpanKind::focus, t + 40, t + 100, t + 100);
  EXPECT_EQ(app.session_idle_secs, 40);  // only idle stretches count
}

TEST_F(RecordSpanTest, CloseOpenSpanIsBoundedByItsLastConfirmation) {
  struct Case {
    const char* what;
    double close_at;
    double last_seen;
    std::uint32_t end;
  };
  const std::vector<Case> cases = {
      {"last seen 10 s before t", t + 60, t + 50, 36050},
      {"t before last seen", t + 30, t + 50, 36030},
      {"last seen before the start", t + 30, t - 5, 36000},  // no span at all
  };
  for (const Case& c : cases) {
    app.data.spans.clear();
    app.open_span = OpenSpan{SpanKind::brk, t, c.last_seen};
    close_open_span(app, c.close_at, c.close_at);
    EXPECT_FALSE(app.open_span.kind) << c.what;
    EXPECT_EQ(app.open_span.start, 0) << c.what;
    EXPECT_EQ(app.open_span.last_seen, c.last_seen) << c.what;
    if (c.end == 36000) {
      EXPECT_TRUE(app.data.spans.empty()) << c.what;
    } else {
      EXPECT_EQ(app.data.spans, (std::vector<Span>{{ymd(2024, 5, 1), SpanKind::brk, 36000, c.end}}))
          << c.what;
    }
  }
}

TEST_F(RecordSpanTest, ClosingWithoutAnOpenSpanDoesNothing) {
  app.open_span = OpenSpan{std::nullopt, 0, t};
  close_open_span(app, t + 10, t + 10);
  EXPECT_TRUE(app.data.spans.empty());
  EXPECT_FALSE(file.exists());
}

}  // namespace
}  // namespace nk
