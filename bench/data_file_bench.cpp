// Saving and loading the ten-year data file, side by side with RapidJSON writing and parsing the
// same content. Saving is serialise + write (no sync); loading is read + parse, and for RapidJSON
// also read + parse + filling the same records, which is what a program built on it would do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "clock.hpp"
#include "data.hpp"
#include "gen_data.hpp"

namespace {

using namespace nk;

// Builds the ten-year data set once, on first use, from a fixed instant, and hands the same
// instance to every benchmark, so generation stays outside all timed loops and all five measures
// see identical content.
const Data& data_set() {
  static const Data d = generate_ten_years(1765900000);
  return d;
}

// Each benchmark gets its own file under /tmp, so "kwint" gives /tmp/nk-bench-kwint.json. The
// three load benchmarks share "load", but each rewrites it before its loop, so the order they run
// in doesn't change what they read.
std::string bench_path(const char* name) { return std::string("/tmp/nk-bench-") + name + ".json"; }

// Loops because one write may store fewer bytes than asked: each pass moves the pointer and
// shrinks the count by what was stored, and a zero or negative return ends the loop. The file is
// truncated on open, so a shorter save leaves no old tail. There is no sync, which matches how the
// saves are measured.
void write_file(const std::string& path, const char* bytes, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) break;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Takes the size from the end offset, rewinds, then reads everything in one call. A short read
// yields an empty string rather than partial content.
std::string read_file(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  out.resize(static_cast<std::size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  std::fclose(f);
  return out;
}

// ---- RapidJSON writing the same keys and values ----

using Pretty = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void key(Pretty& w, const char* k) { w.Key(k); }
// Passes the length explicitly, so the whole string is written, including any embedded NUL or
// multibyte UTF-8.
void text(Pretty& w, const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
// Dates go through the program's own date_text, so both writers emit the same date strings.
void date(Pretty& w, Date d) { text(w, date_text(d)); }

// Writes each entry as an object with "app" and "secs". The same shape serves history records and
// the timer's session apps.
void app_times(Pretty& w, const std::vector<AppTime>& apps) {
  w.StartArray();
  for (const AppTime& a : apps) {
    w.StartObject();
    key(w, "app"), text(w, a.app);
    key(w, "secs"), w.Double(a.secs);
    w.EndObject();
  }
  w.EndArray();
}

// Emits the top-level sections in the data file's order: settings, disc_origin, history, usage,
// spans, timer. Each field is written as a key call followed by its value, joined by the comma
// operator so the pair stays on one line.
void rapid_write(Pretty& w, const Data& d) {
  w.StartObject();
  key(w, "settings");
  w.StartObject();
  key(w, "durations");
  w.StartObject();
  key(w, "focus_min"), w.Uint(d.settings.durations.focus_min);
  key(w, "short_break_min"), w.Uint(d.settings.durations.short_break_min);
  key(w, "long_break_min"), w.Uint(d.settings.durations.long_break_min);
  key(w, "long_every"), w.Uint(d.settings.durations.long_every);
  w.EndObject();
  key(w, "sound"), w.Bool(d.settings.sound);
  key(w, "show_disc"), w.Bool(d.settings.show_disc);
  key(w, "kwint"), w.String(kwint_name(d.settings.kwint).data());
  key(w, "idle_pause_secs"), w.Uint(d.settings.idle_pause_secs);
  key(w, "hotkey"), w.String(hotkey_name(d.settings.hotkey).data());
  w.EndObject();
  key(w, "disc_origin");
  w.StartArray();
  // The disc origin and, further down, the timer and its focus start are dereferenced without a
  // check. The generated set fills all three, so this writer expects them present.
  w.Double((*d.disc_origin)[0]);
  w.Double((*d.disc_origin)[1]);
  w.EndArray();
  key(w, "history");
  w.StartArray();
  for (const Record& r : d.history) {
    w.StartObject();
    key(w, "date"), date(w, r.date);
    key(w, "start"), text(w, r.start);
    key(w, "end"), text(w, r.end);
    key(w, "minutes"), w.Uint(r.minutes);
    key(w, "apps"), app_times(w, r.apps);
    key(w, "idle_secs"), w.Uint(r.idle_secs);
    w.EndObject();
  }
  w.EndArray();
  key(w, "usage");
  w.StartArray();
  for (const Usage& u : d.usage) {
    w.StartObject();
    key(w, "date"), date(w, u.date);
    key(w, "app"), text(w, u.app);
    key(w, "title"), text(w, u.title);
    key(w, "secs"), w.Double(u.secs);
    w.EndObject();
  }
  w.EndArray();
  key(w, "spans");
  w.StartArray();
  for (const Span& s : d.spans) {
    w.StartObject();
    key(w, "date"), date(w, s.date);
    key(w, "kind"), w.String(span_kind_name(s.kind).data());
    key(w, "start"), w.Uint(s.start);
    key(w, "end"), w.Uint(s.end);
    w.EndObject();
  }
  w.EndArray();
  key(w, "timer");
  const TimerSnapshot& t = *d.timer;
  w.StartObject();
  key(w, "date"), date(w, t.date);
  key(w, "state");
  w.StartObject();
  key(w, "phase"), w.String(phase_name(t.state.phase).data());
  key(w, "run"), w.String(run_name(t.state.run).data());
  key(w, "remaining"), w.Double(t.state.remaining);
  key(w, "streak"), w.Uint(t.state.streak);
  w.EndObject();
  key(w, "auto_paused"), w.Bool(t.auto_paused);
  key(w, "focus_started"), text(w, date_time_text(*t.focus_started));
  key(w, "session_apps"), app_times(w, t.session_apps);
  key(w, "session_idle_secs"), w.Double(t.session_idle_secs);
  w.EndObject();
  w.EndObject();
}

// Each pass serialises and writes the file. The data never changes, so the size is the same every
// pass; keeping the last one and multiplying by the iteration count gives the throughput figure.
void Save_Kwint(benchmark::State& state) {
  const Data& d = data_set();
  const std::string path = bench_path("kwint");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = write_data(d);
    write_file(path, text.data(), text.size());
    bytes = text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void Save_RapidJSON(benchmark::State& state) {
  const Data& d = data_set();
  const std::string path = bench_path("rapidjson");
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A fresh buffer and writer each pass, so the buffer's growth is counted in every save, just
    // as the program's own writer builds a new string each time.
    rapidjson::StringBuffer buf;
    Pretty w(buf);
    w.SetIndent(' ', 2);
    rapid_write(w, d);
    write_file(path, buf.GetString(), buf.GetSize());
    bytes = buf.GetSize();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void Load_Kwint(benchmark::State& state) {
  const std::string path = bench_path("load");
  // The program's own writer produces the file once before the loop, so both loaders parse
  // identical bytes and only reading plus parsing is timed.
  const std::string text = write_data(data_set());
  write_file(path, text.data(), text.size());
  for (auto _ : state) {
    auto parsed = parse_data(read_file(path));
    if (!std::holds_alternative<Data>(parsed)) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}

// Parses into a DOM only and builds no records. The benchmark after it adds that step.
void Load_RapidJSON(benchmark::State& state) {
  const std::string path = bench_path("load");
  const std::string text = write_data(data_set());
  write_file(path, text.data(), text.size());
  for (auto _ : state) {
    const std::string bytes = read_file(path);
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    if (doc.HasParseError()) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}

// ---- RapidJSON reading into the program's records, as a program built on it would ----

using Value = rapidjson::Value;

// Copies with the stored length, so a string containing NUL survives whole.
std::string str(const Value& v) { return std::string(v.GetString(), v.GetStringLength()); }

// Reads fixed positions of the date text: characters 0–3 are the year, 5–6 the month and 8–9 the
// day, skipping positions 4 and 7. Digits are not checked, so the input must have that layout;
// "2025-12-16" gives 2025, 12 and 16.
Date parse_date_text(const Value& v) {
  const char* s = v.GetString();
  auto num = [&](int from, int len) {
    int n = 0;
    // Each step shifts the running value one decimal place and adds the next digit: for "12",
    // 0*10+1 = 1, then 1*10+2 = 12.
    for (int i = from; i < from + len; ++i) n = n * 10 + (s[i] - '0');
    return n;
  };
  return Date{std::chrono::year{num(0, 4)}, std::chrono::month{static_cast<unsigned>(num(5, 2))},
              std::chrono::day{static_cast<unsigned>(num(8, 2))}};
}

std::vector<AppTime> rapid_app_times(const Value& list) {
  std::vector<AppTime> out;
  for (const Value& a : list.GetArray()) out.push_back({str(a["app"]), a["secs"].GetDouble()});
  return out;
}

// Fills records in the same section order as the file. Of the settings only the durations are
// read; of the timer only its date, remaining time, streak, session apps and idle seconds.
Data rapid_to_data(const rapidjson::Document& doc) {
  Data d;
  const Value& durations = doc["settings"]["durations"];
  d.settings.durations = {durations["focus_min"].GetUint(), durations["short_break_min"].GetUint(),
                          durations["long_break_min"].GetUint(), durations["long_every"].GetUint()};
  const Value& origin = doc["disc_origin"];
  // Assigning an array engages the optional disc origin.
  d.disc_origin = std::array<double, 2>{origin[0].GetDouble(), origin[1].GetDouble()};
  for (const Value& r : doc["history"].GetArray()) {
    d.history.push_back({parse_date_text(r["date"]), str(r["start"]), str(r["end"]), r["minutes"].GetUint(),
                         rapid_app_times(r["apps"]), r["idle_secs"].GetUint()});
  }
  for (const Value& u : doc["usage"].GetArray())
    d.usage.push_back({parse_date_text(u["date"]), str(u["app"]), str(u["title"]), u["secs"].GetDouble()});
  for (const Value& sp : doc["spans"].GetArray()) {
    const std::string_view kind(sp["kind"].GetString());
    // Any kind text other than "focus" or "break" becomes idle, so an unexpected name is not
    // refused.
    d.spans.push_back({parse_date_text(sp["date"]),
                       kind == "focus" ? SpanKind::focus : kind == "break" ? SpanKind::brk : SpanKind::idle,
                       sp["start"].GetUint(), sp["end"].GetUint()});
  }
  const Value& t = doc["timer"];
  TimerSnapshot snap;
  snap.date = parse_date_text(t["date"]);
  snap.state.remaining = t["state"]["remaining"].GetDouble();
  snap.state.streak = t["state"]["streak"].GetUint();
  snap.session_apps = rapid_app_times(t["session_apps"]);
  snap.session_idle_secs = t["session_idle_secs"].GetDouble();
  d.timer = snap;
  return d;
}

// The full path a RapidJSON-based program would take: read, parse, then convert to records. It
// compares with Load_Kwint, where parse_data already returns records.
void Load_RapidJSON_IntoRecords(benchmark::State& state) {
  const std::string path = bench_path("load");
  const std::string text = write_data(data_set());
  write_file(path, text.data(), text.size());
  for (auto _ : state) {
    const std::string bytes = read_file(path);
    rapidjson::Document doc;
    doc.Parse(bytes.data(), bytes.size());
    if (doc.HasParseError()) state.SkipWithError("unreadable");
    Data d = rapid_to_data(doc);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}

// All five report milliseconds. The bytes-processed totals add a throughput column that makes the
// save and load pairs comparable.
BENCHMARK(Save_Kwint)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_Kwint)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_RapidJSON_IntoRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
