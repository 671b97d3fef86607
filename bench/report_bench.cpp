// The statistics report on the ten-year data set; the target is under 2 ms. The peer writes the same
// selection of the same data with RapidJSON's compact writer, so the ratio shows what our own
// writing and the "</" pass cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine.hpp"
#include "gen_data.hpp"
#include "menu.hpp"
#include "report.hpp"
#include "stats.hpp"

namespace {

using namespace nk;

// One fixed instant feeds both the generator and both reports, so the 30-day window and the open
// span fall on the same dates in every run.
constexpr double kNow = 1765900000;

// Builds the app once, with an open focus span that started 600 seconds before the instant. Both
// benchmarks then read the same app.
const App& ten_years() {
  static const App app = [] {
    App a;
    a.data = generate_ten_years(kNow);
    a.open_span = OpenSpan{SpanKind::focus, kNow - 600, kNow - 1};
    return a;
  }();
  return app;
}

// Keeps only the last output size, which is the same every pass, and reports it as a plain counter
// rather than a rate.
void stats_report(benchmark::State& state) {
  const App& app = ten_years();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = build_stats_report_json(app, kNow, true);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(stats_report)->Unit(benchmark::kMicrosecond);

// ---- the peer: RapidJSON writing the same keys and values for the same 30 days ----

using Compact = rapidjson::Writer<rapidjson::StringBuffer>;

void text(Compact& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
void date(Compact& w, Date d) { text(w, date_text(d)); }

// The window is today and the 29 days before it, both ends inclusive: today 16 December gives
// first 17 November, and index maps first to 0 and today to 29.
std::string peer_report(const App& app, double now, bool screen_access) {
  const Date today = local_from_unix_secs(now).date;
  const Date first = add_days(today, -29);
  const auto in_window = [&](Date d) { return first <= d && d <= today; };
  std::vector<Span> open;
  // The open span counts only when it has a kind and has lasted at least one second. It is split
  // at day boundaries so its time lands on the right days.
  if (app.open_span.kind && now - app.open_span.start >= 1) {
    open = split_span_by_day_and_offset(*app.open_span.kind, app.open_span.start, now);
  }
  // Per-day totals, zeroed and indexed by days since the first day of the window.
  std::uint64_t count[30] = {};
  std::uint32_t minutes[30] = {};
  std::uint32_t idle[30] = {};
  const auto index = [&](Date d) { return (std::chrono::sys_days(d) - std::chrono::sys_days(first)).count(); };
  for (const Record& r : app.data.history) {
    // The window check must come before index, since a date outside the window would index past
    // the thirty slots.
    if (!in_window(r.date)) continue;
    ++count[index(r.date)];
    minutes[index(r.date)] += r.minutes;
  }
  // Stored spans and the split open span feed the same totals. The cast gives both pointers one
  // type for the initializer list. Only idle spans with end after start add time, so an empty or
  // reversed span adds nothing.
  for (const std::vector<Span>* list : {&app.data.spans, static_cast<const std::vector<Span>*>(&open)}) {
    for (const Span& s : *list) {
      if (s.kind == SpanKind::idle && in_window(s.date) && s.end > s.start) idle[index(s.date)] += s.end - s.start;
    }
  }

  rapidjson::StringBuffer buffer;
  Compact w(buffer);
  w.StartObject();
  w.Key("today");
  date(w, today);
  w.Key("screenAccess");
  w.Bool(screen_access);
  w.Key("focusMin");
  w.Uint(app.data.settings.durations.focus_min);
  w.Key("days");
  w.StartArray();
  // Writes one entry for every day, including days with no records, taking its totals from the
  // arrays.
  for (int i = 0; i < 30; ++i) {
    const Date d = add_days(first, i);
    w.StartObject();
    w.Key("date");
    date(w, d);
    w.Key("weekday");
    text(w, weekday_abbrev(d));
    w.Key("day");
    w.Uint(static_cast<unsigned>(d.day()));
    w.Key("count");
    w.Uint64(count[i]);
    w.Key("minutes");
    w.Uint(minutes[i]);
    w.Key("idle");
    w.Uint(idle[i]);
    w.EndObject();
  }
  w.EndArray();
  w.Key("usage");
  w.StartArray();
  // Usage, records and spans are filtered by the same window but written in stored order, stored
  // spans first and then the open span's parts.
  for (const Usage& u : app.data.usage) {
    if (!in_window(u.date)) continue;
    w.StartObject();
    w.Key("date");
    date(w, u.date);
    w.Key("app");
    text(w, u.app);
    w.Key("title");
    text(w, u.title);
    w.Key("secs");
    w.Double(u.secs);
    w.EndObject();
  }
  w.EndArray();
  w.Key("records");
  w.StartArray();
  for (const Record& r : app.data.history) {
    if (!in_window(r.date)) continue;
    w.StartObject();
    w.Key("date");
    date(w, r.date);
    w.Key("start");
    text(w, r.start);
    w.Key("end");
    text(w, r.end);
    w.Key("minutes");
    w.Uint(r.minutes);
    w.Key("apps");
    w.StartArray();
    for (const AppTime& a : r.apps) {
      w.StartObject();
      w.Key("app");
      text(w, a.app);
      w.Key("secs");
      w.Double(a.secs);
      w.EndObject();
    }
    w.EndArray();
    w.Key("idle_secs");
    w.Uint(r.idle_secs);
    w.EndObject();
  }
  w.EndArray();
  w.Key("spans");
  w.StartArray();
  for (const std::vector<Span>* list : {&app.data.spans, static_cast<const std::vector<Span>*>(&open)}) {
    for (const Span& s : *list) {
      if (!in_window(s.date)) continue;
      w.StartObject();
      w.Key("date");
      date(w, s.date);
      w.Key("kind");
      text(w, span_kind_name(s.kind));
      w.Key("start");
      w.Uint(s.start);
      w.Key("end");
      w.Uint(s.end);
      w.EndObject();
    }
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Uses the same app, instant and screen-access flag as stats_report, so the two byte counters can
// be compared directly.
void stats_report_rapidjson_peer(benchmark::State& state) {
  const App& app = ten_years();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = peer_report(app, kNow, true);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(stats_report_rapidjson_peer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
