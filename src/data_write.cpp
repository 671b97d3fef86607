// Writing Data as the data file's pretty JSON: every key in declaration order, two-space indent.
// The records are written by the same functions in the statistics report's compact JSON.
#include <cmath>

#include "clock.hpp"
#include "data.hpp"
#include "data_write.hpp"
#include "enum_names.hpp"
#include "json.hpp"

namespace nk {

// Each turns an enum value into the text the data file holds for it, looked up by written_name in
// that enum's name table.
std::string_view phase_name(Phase p) { return written_name<Phase>(phase_names, p); }
std::string_view run_name(Run r) { return written_name<Run>(run_names, r); }
std::string_view span_kind_name(SpanKind k) { return written_name<SpanKind>(span_kind_names, k); }
std::string_view kwint_name(Kwint k) { return written_name<Kwint>(kwint_names, k); }
std::string_view hotkey_name(Hotkey h) { return written_name<Hotkey>(hotkey_names, h); }

namespace {

// Collects the digits of v, lowest first, padding with zeros up to `width`, then appends them in
// reverse: v=7, width=2 gives "07", and v=12345, width=4 gives all five digits. Callers pass v as
// zero or more.
void put_digits(std::string& out, long long v, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 || n < width);
  while (n > 0) out += buf[--n];
}

// Two digits into a buffer.
char* put2(char* p, unsigned v) {
  // Takes v below 100: 7 gives "07".
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// Years 0 to 9999 go through the fixed ten-character buffer. Other years take put_digits with at
// least four digits and a leading '-' when negative: year -44 gives "-0044-03-15", and year 12345
// gives "12345-03-15".
void put_date(std::string& out, Date d) {
  const int y = static_cast<int>(d.year());
  if (y < 0 || y > 9999) {
    if (y < 0) out += '-';
    put_digits(out, y < 0 ? -static_cast<long long>(y) : y, 4);
    out += '-';
    put_digits(out, static_cast<unsigned>(d.month()), 2);
    out += '-';
    put_digits(out, static_cast<unsigned>(d.day()), 2);
    return;
  }
  char buf[10];
  // The year goes in as two pairs: 2024 is written as put2(20), then put2(24).
  char* p = put2(put2(buf, static_cast<unsigned>(y) / 100), static_cast<unsigned>(y) % 100);
  *p++ = '-';
  p = put2(p, static_cast<unsigned>(d.month()));
  *p++ = '-';
  put2(p, static_cast<unsigned>(d.day()));
  // The buffer has no terminator, so exactly its ten characters are appended.
  out.append(buf, sizeof buf);
}

// The written offset holds whole minutes only. Zones of old had offsets with seconds (+00:19:32):
// the time is written in the offset cut to its minutes, so that the text still names the same
// instant.
DateTime shown_form(const DateTime& dt) { return {dt.secs, dt.nanos, dt.offset / 60 * 60}; }

// Date and clock come from the offset cut to minutes, while the fraction comes from dt.nanos,
// which the cut leaves alone. The offset is written as ±HH:MM.
void put_date_time(std::string& out, const DateTime& dt) {
  const DateTime shown = shown_form(dt);
  put_date(out, date_of(shown));
  const std::int32_t s = secs_of_day(shown);
  out += 'T';
  put_digits(out, s / 3600, 2);
  out += ':';
  put_digits(out, s / 60 % 60, 2);
  out += ':';
  put_digits(out, s % 60, 2);
  if (dt.nanos != 0) {
    // The fewest of 3, 6 or 9 digits that hold the fraction exactly.
    out += '.';
    // 500000000 ns gives ".500", 123000 ns gives ".000123", and 1500 ns gives ".000001500".
    if (dt.nanos % 1000000 == 0) put_digits(out, dt.nanos / 1000000, 3);
    else if (dt.nanos % 1000 == 0) put_digits(out, dt.nanos / 1000, 6);
    else put_digits(out, dt.nanos, 9);
  }
  // An offset of zero is written as 'Z', never "+00:00".
  if (shown.offset == 0) {
    out += 'Z';
    return;
  }
  out += shown.offset < 0 ? '-' : '+';
  // An offset of -12600 gives "-03:30": 12600 / 3600 = 3, and 12600 / 60 % 60 = 30.
  const std::int32_t off = std::abs(shown.offset);
  put_digits(out, off / 3600, 2);
  out += ':';
  put_digits(out, off / 60 % 60, 2);
}

// A double of the data file: a non-finite one would be written as null, which no reader takes
// back, so it is stored as 0.
void real(json::Writer& w, double v) { w.real(std::isfinite(v) ? v : 0.0); }

void name(json::Writer& w, std::string_view enum_name) { w.text(enum_name); }

// Writes `key` and then an array with one element per item, each written by `write_one`.
template <class T, class F>
void list(json::Writer& w, std::string_view key, const std::vector<T>& items, F write_one) {
  w.key(key);
  w.open('[');
  for (const T& item : items) {
    // A text already too long to be written is not built further.
    if (w.over_limit()) return;
    w.element();
    write_one(w, item);
  }
  w.close(']');
}

void write_app_times(json::Writer& w, std::string_view key, const std::vector<AppTime>& apps) {
  list(w, key, apps, [](json::Writer& w, const AppTime& a) {
    w.open('{');
    // Each comma pairs a key with its value: the comma operator runs the key first and the value
    // after it.
    w.key("app"), w.text(a.app);
    w.key("secs"), real(w, a.secs);
    w.close('}');
  });
}

void write_settings(json::Writer& w, const Settings& s) {
  w.open('{');
  w.key("durations");
  w.open('{');
  w.key("focus_min"), w.uint(s.durations.focus_min);
  w.key("short_break_min"), w.uint(s.durations.short_break_min);
  w.key("long_break_min"), w.uint(s.durations.long_break_min);
  w.key("long_every"), w.uint(s.durations.long_every);
  w.close('}');
  w.key("sound"), w.boolean(s.sound);
  w.key("show_disc"), w.boolean(s.show_disc);
  w.key("kwint"), name(w, kwint_name(s.kwint));
  w.key("idle_pause_secs"), w.uint(s.idle_pause_secs);
  w.key("hotkey"), name(w, hotkey_name(s.hotkey));
  w.close('}');
}

// Written as raw text inside quotes, past the writer's string escaping. Only digits and '-', ':',
// '.', 'T', 'Z' and '+' are produced, so none needs escaping.
void write_date_time(json::Writer& w, const DateTime& dt) {
  w.out() += '"';
  put_date_time(w.out(), dt);
  w.out() += '"';
}

void write_timer(json::Writer& w, const TimerSnapshot& t) {
  w.open('{');
  w.key("date"), write_date(w, t.date);
  w.key("state");
  w.open('{');
  w.key("phase"), name(w, phase_name(t.state.phase));
  w.key("run"), name(w, run_name(t.state.run));
  w.key("remaining"), real(w, t.state.remaining);
  w.key("streak"), w.uint(t.state.streak);
  w.close('}');
  w.key("auto_paused"), w.boolean(t.auto_paused);
  w.key("focus_started");
  // A timer with no focus start holds null for this key.
  if (t.focus_started) write_date_time(w, *t.focus_started);
  else w.null();
  write_app_times(w, "session_apps", t.session_apps);
  w.key("session_idle_secs"), real(w, t.session_idle_secs);
  w.close('}');
}

}  // namespace

std::string date_text(Date d) {
  std::string out;
  put_date(out, d);
  return out;
}

std::string date_time_text(const DateTime& dt) {
  std::string out;
  put_date_time(out, dt);
  return out;
}

// Whether the local instant, taken with the offset cut to minutes as put_date_time does, falls
// within std::chrono's year range. That range runs from the start of year::min() to the end of
// year::max().
bool date_time_fits(const DateTime& dt) {
  using namespace std::chrono;
  constexpr std::int64_t first = sys_days{year::min() / January / 1}.time_since_epoch().count() * 86400LL;
  constexpr std::int64_t after = (sys_days{year::max() / December / 31}.time_since_epoch().count() + 1) * 86400LL;
  const DateTime shown = shown_form(dt);
  // The local instant is secs + offset; compared without the sum, which could overflow.
  return dt.secs >= first - shown.offset && dt.secs < after - shown.offset;
}

void write_date(json::Writer& w, Date d) {
  w.out() += '"';
  put_date(w.out(), d);
  w.out() += '"';
}

void write_record(json::Writer& w, const Record& r) {
  w.open('{');
  w.key("date"), write_date(w, r.date);
  w.key("start"), w.text(r.start);
  w.key("end"), w.text(r.end);
  w.key("minutes"), w.uint(r.minutes);
  write_app_times(w, "apps", r.apps);
  w.key("idle_secs"), w.uint(r.idle_secs);
  w.close('}');
}

void write_usage(json::Writer& w, const Usage& u) {
  w.open('{');
  w.key("date"), write_date(w, u.date);
  w.key("app"), w.text(u.app);
  w.key("title"), w.text(u.title);
  w.key("secs"), real(w, u.secs);
  w.close('}');
}

void write_span(json::Writer& w, const Span& s, bool continues) {
  w.open('{');
  w.key("date"), write_date(w, s.date);
  w.key("kind"), name(w, span_kind_name(s.kind));
  w.key("start"), w.uint(s.start);
  w.key("end"), w.uint(s.end);
  // The key is left out when the span does not continue, so the data file never holds it.
  if (continues) w.key("continues"), w.boolean(true);
  w.close('}');
}

// The limit goes to the writer, and the text can stop short once it passes that limit. Top-level
// keys come in a fixed order, and an absent disc origin or timer is written as null.
std::string write_data(const Data& data, std::size_t limit) {
  std::string out;
  out.reserve(128);
  json::Writer w(out, json::Layout::pretty, limit);
  w.open('{');
  w.key("settings");
  write_settings(w, data.settings);
  w.key("disc_origin");
  if (data.disc_origin) {
    w.open('[');
    // Each value passes through real, so a non-finite value is written as 0.
    for (double v : *data.disc_origin) w.element(), real(w, v);
    w.close(']');
  } else {
    w.null();
  }
  list(w, "history", data.history, write_record);
  list(w, "usage", data.usage, write_usage);
  // A lambda is needed here: list calls write_one with two arguments, and a pointer to write_span
  // would need its third, defaulted, argument too.
  list(w, "spans", data.spans, [](json::Writer& out, const Span& s) { write_span(out, s); });
  w.key("timer");
  if (data.timer) write_timer(w, *data.timer);
  else w.null();
  w.close('}');
  return out;
}

}  // namespace nk
