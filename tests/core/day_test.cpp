// The activity timeline: cutting stretches at local midnights, merging, recording, closing.
#include <gtest/gtest.h>

#include <vector>

#include "datafile.hpp"
#include "engine.hpp"
#include "stats.hpp"
#include "tick_support.hpp"

namespace nk {
namespace {

using test::local_instant;
using test::ymd;

TEST(SplitSpanByDay, CutsAtLocalMidnights) {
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
      // 2024-03-31 has 23 hours: 01:00 to 04:00 on the wall clock is two real hours.
      {"over a spring-forward", local_instant(2024, 3, 31, 1, 0), local_instant(2024, 3, 31, 4, 0),
       {{ymd(2024, 3, 31), F, 3600, 14400}}},
      // 2024-10-27 has 25 hours: 01:00 to 04:00 on the wall clock is four real hours.
      {"over a fall-back", local_instant(2024, 10, 27, 1, 0), local_instant(2024, 10, 27, 4, 0),
       {{ymd(2024, 10, 27), F, 3600, 14400}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_span_by_day(F, c.start, c.end), c.pieces) << c.what;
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
  };
  const std::vector<Case> cases = {
      {"2 s after the end", {d, F, 202, 300}, {{d, F, 100, 300}}},
      {"3 s after the end", {d, F, 203, 300}, {last, {d, F, 203, 300}}},
      {"at the start", {d, F, 100, 150}, {{d, F, 100, 200}}},  // the larger end stays
      {"before the start", {d, F, 99, 300}, {last, {d, F, 99, 300}}},
      {"another kind", {d, SpanKind::idle, 200, 300}, {last, {d, SpanKind::idle, 200, 300}}},
      {"another date", {ymd(2024, 5, 2), F, 150, 300}, {last, {ymd(2024, 5, 2), F, 150, 300}}},
  };
  for (const Case& c : cases) {
    std::vector<Span> spans{last};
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
