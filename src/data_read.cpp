// Reading the data file's JSON into Data: records as objects or as arrays in field order,
// enumerations as a name or as {"name": null}, and the first error with its position.
#include <array>
#include <span>
#include <string>
#include <utility>

#include "clock.hpp"
#include "data.hpp"
#include "enum_names.hpp"
#include "json.hpp"
#include "messages.hpp"

namespace nk {

namespace {

using json::Reader;

// One member of a record's table: its name in the file, whether the reader demands it, and the
// function that reads its value into the record. read_record marks the fields it has seen in the
// bits of an unsigned, so a table holds no more fields than those bits.
template <class T>
struct Field {
  std::string_view name;
  bool required;
  void (*read)(Reader&, T&);
};

// An error found after a record's members were read: the closing brace is taken first, so the
// position stands after it.
[[noreturn]] void fail_after(Reader& r, char closing, std::string message) {
  if (r.peek() == closing) r.eat();
  r.fail(std::move(message));
}

// Keys are short: a plain loop beats a call to memcmp.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Reads a record in either form. As an object, keys may come in any order, unknown keys are
// skipped, and a repeated or missing required field is an error. As an array, element k is field
// k, and trailing fields that are not required may be left out. In both forms, a field that is not
// read keeps the value `out` already had.
template <class T, std::size_t N>
void read_record(Reader& r, T& out, std::string_view name, const std::array<Field<T>, N>& fields) {
  const int c = r.peek();
  if (c == '{') {
    r.enter();
    r.eat();
    unsigned seen = 0;
    std::size_t expected = 0;
    bool first = true;
    while (r.next_member(first)) {
      // Keys usually come in field order, as the writer puts them: try the next field first.
      std::size_t k = expected;
      // When the key is not the expected field's, string_token takes it and the whole table is
      // searched from its start.
      if (k >= N || !r.plain_key(fields[k].name)) {
        const std::string_view key = r.string_token();
        k = 0;
        while (k < N && !same_key(fields[k].name, key)) ++k;
      }
      // After an unknown key k is N, so expected becomes N + 1 and the next key is also searched
      // for in the whole table.
      expected = k + 1;
      // A key no field names is not an error: its value is skipped whatever its type.
      if (k == N) {
        r.colon();
        r.skip_value();
        continue;
      }
      // The error is raised when the repeated key is met, so its position is at that key and not
      // at the end of the record.
      if (seen & (1u << k)) fail_after(r, '}', "duplicate field `" + std::string(fields[k].name) + "`");
      seen |= 1u << k;
      r.colon();
      fields[k].read(r, out);
    }
    // Required fields are checked only after the last member, since an object's keys may come in
    // any order.
    for (std::size_t k = 0; k < N; ++k) {
      if (fields[k].required && !(seen & (1u << k)))
        fail_after(r, '}', "missing field `" + std::string(fields[k].name) + "`");
    }
    r.eat();
    r.leave();
  } else if (c == '[') {
    r.enter();
    r.eat();
    bool first = true;
    std::size_t count = 0;
    // Once the elements run out, the remaining fields keep their values unless one is required.
    // Example: a Saved written as ["focus", "idle"] fails with "invalid length 2, expected struct
    // Saved with 4 elements".
    for (std::size_t k = 0; k < N; ++k) {
      if (r.next_element(first)) {
        fields[k].read(r, out);
        ++count;
      } else if (fields[k].required) {
        fail_after(r, ']', "invalid length " + std::to_string(count) + ", expected struct " +
                               std::string(name) + " with " + std::to_string(N) + " elements");
      }
    }
    r.end_array();
    r.leave();
  } else if (c == -1) {
    r.fail_ahead("EOF while parsing a value");
  } else {
    r.invalid_type("struct " + std::string(name));
  }
}

// short_list reserves room for four elements; rest_of_file estimates the count from what is left
// of the input.
enum class ListSize { short_list, rest_of_file };

// A list of records. The data file's long lists fill the rest of the file: their room is reserved
// from the size of the first element, instead of growing (and moving every record) many times.
template <class T, void (*ReadOne)(Reader&, T&), ListSize Size = ListSize::short_list>
void read_list(Reader& r, std::vector<T>& out) {
  const int c = r.peek();
  if (c == -1) r.fail_ahead("EOF while parsing a value");
  if (c != '[') r.invalid_type("a sequence");
  r.enter();
  r.eat();
  out.clear();
  bool first = true;
  while (r.next_element(first)) {
    // The first element is measured in bytes, plus one for the comma after it. Example: a first
    // record of 50 bytes with 10000 bytes left reserves 1 + 10000 / 51 = 197 elements.
    if (out.empty()) {
      const std::size_t begin = r.index();
      ReadOne(r, out.emplace_back());
      const std::size_t per_element = r.index() - begin + 1;
      out.reserve(Size == ListSize::rest_of_file ? 1 + r.remaining() / per_element : 4);
      continue;
    }
    ReadOne(r, out.emplace_back());
  }
  // An estimate far off (a small first element) leaves no large slack behind.
  if (Size == ListSize::rest_of_file && out.capacity() > out.size() + out.size() / 2 + 4) out.shrink_to_fit();
  r.end_array();
  r.leave();
}

// Null means none; anything else is read as the value.
template <class T, void (*ReadOne)(Reader&, T&)>
void read_optional(Reader& r, std::optional<T>& out) {
  // Only a value that begins with 'n' is taken as null; the rest of the literal must then be
  // "ull".
  if (r.peek() == 'n') {
    r.eat();
    r.literal("ull");
    out.reset();
    return;
  }
  ReadOne(r, out.emplace());
}

// "`a`, `b`, `c`": every name the table reads, aliases included, in its order.
template <class E>
std::string listed_names(std::span<const EnumName<E>> names) {
  std::string listed;
  for (const EnumName<E>& n : names) {
    if (!listed.empty()) listed += ", ";
    listed += '`';
    listed += n.name;
    listed += '`';
  }
  return listed;
}

template <class E>
E read_enum(Reader& r, std::span<const EnumName<E>> names) {
  // The first name in table order that equals the text gives the value. An unknown name fails and
  // lists every accepted name.
  auto lookup = [&](std::string_view text) {
    for (const EnumName<E>& n : names)
      if (n.name == text) return n.value;
    r.fail("unknown variant `" + shown_text(text, Shown::plain) + "`, expected one of " +
           listed_names(names));
  };
  // Two forms are accepted: a bare string, or an object whose single key is the name and whose
  // value is null.
  const int c = r.peek();
  if (c == '"') return lookup(r.string_token());
  if (c == -1) r.fail_ahead("EOF while parsing a value");
  if (c != '{') r.fail_ahead("expected value");
  r.enter();
  r.eat();
  if (r.peek() != '"') r.invalid_type("variant identifier");
  const E value = lookup(r.string_token());
  r.colon();
  if (r.peek() == 'n') {
    r.eat();
    r.literal("ull");
  } else {
    r.invalid_type("unit");
  }
  // The object must close right after its one member: a second key fails with "expected value".
  const int end = r.peek();
  if (end == -1) r.fail("EOF while parsing an object");
  if (end != '}') r.fail("expected value");
  r.eat();
  r.leave();
  return value;
}

// ---- dates ----

struct TextScan {
  // A cursor over one string that keeps only the first error message. Each step returns false on
  // failure, so steps chained with && stop at the first one that fails.
  std::string_view s;
  std::size_t i = 0;
  const char* error = nullptr;

  bool fail(const char* e) {
    if (!error) error = e;
    return false;
  }
  // Takes up to `max` digits and needs at least `min`. The error says whether the text ended or
  // held another character. Example: digits(2, 2) on "7:" reads one digit and fails with "input
  // contains invalid characters".
  bool digits(int min, int max, long long& v) {
    v = 0;
    int n = 0;
    while (n < max && i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++n;
    if (n >= min) return true;
    return fail(i >= s.size() ? "premature end of input" : "input contains invalid characters");
  }
  bool lit(char c) {
    if (i >= s.size()) return fail("premature end of input");
    if (s[i] != c) return fail("input contains invalid characters");
    ++i;
    return true;
  }
};

// Accepts an optional sign, one to nine year digits, and one or two digits each for the month and
// the day.
bool scan_date(TextScan& t, Date& out) {
  long long y, m, d;
  bool negative = false;
  if (t.i < t.s.size() && (t.s[t.i] == '+' || t.s[t.i] == '-')) negative = t.s[t.i++] == '-';
  if (!t.digits(1, 9, y) || !t.lit('-') || !t.digits(1, 2, m) || !t.lit('-') || !t.digits(1, 2, d)) return false;
  // A larger year would wrap in the date type and read as another date.
  if (y > static_cast<int>(std::chrono::year::max())) return t.fail("input is out of range");
  const Date date{std::chrono::year{static_cast<int>(negative ? -y : y)},
                  std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}};
  // ok() rejects a month or day the calendar lacks, such as 2023-02-30.
  if (!date.ok()) return t.fail("input is out of range");
  out = date;
  return true;
}

void read_date(Reader& r, Date& out) {
  if (r.peek() != '"') {
    if (r.peek() == -1) r.fail_ahead("EOF while parsing a value");
    r.invalid_type("a formatted date string");
  }
  const std::string_view text = r.string_token();
  // The form the writer produces, read without the general scanner.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    unsigned v[8];
    bool digits = true;
    for (int k = 0, j = 0; k < 10; ++k) {
      if (k == 4 || k == 7) continue;
      v[j] = static_cast<unsigned>(text[static_cast<std::size_t>(k)] - '0');
      digits = digits && v[j++] < 10;
    }
    const Date date{std::chrono::year{static_cast<int>(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3])},
                    std::chrono::month{v[4] * 10 + v[5]}, std::chrono::day{v[6] * 10 + v[7]}};
    if (digits && date.ok()) {
      out = date;
      return;
    }
  }
  TextScan t{text};
  // A date that scans but is followed by more text, such as "2024-05-01x", fails as trailing
  // input.
  if (scan_date(t, out) && t.i != t.s.size()) t.fail("trailing input");
  if (t.error) r.fail(t.error);
}

void read_date_time(Reader& r, DateTime& out) {
  if (r.peek() != '"') {
    if (r.peek() == -1) r.fail_ahead("EOF while parsing a value");
    r.invalid_type("an RFC 3339 formatted date and time string");
  }
  // The expected form is a date, then 'T', 't' or a space, then hh:mm:ss, an optional fraction,
  // and 'Z', 'z' or ±hh:mm.
  TextScan t{r.string_token()};
  Date date;
  long long h = 0, mi = 0, s = 0, oh = 0, om = 0, nanos = 0;
  int sign = 0;
  bool ok = scan_date(t, date);
  if (ok) {
    if (t.i >= t.s.size()) ok = t.fail("premature end of input");
    else if (t.s[t.i] == 'T' || t.s[t.i] == 't' || t.s[t.i] == ' ') ++t.i;
    else ok = t.fail("input contains invalid characters");
  }
  ok = ok && t.digits(2, 2, h) && t.lit(':') && t.digits(2, 2, mi) && t.lit(':') && t.digits(2, 2, s);
  if (ok && t.i < t.s.size() && t.s[t.i] == '.') {
    ++t.i;
    // Each fractional digit is worth a tenth of the one before it. Example: ".5" gives 500000000
    // nanoseconds. After nine digits the scale reaches 0, so any further digits add nothing.
    long long scale = 100000000;
    const std::size_t start = t.i;
    while (t.i < t.s.size() && t.s[t.i] >= '0' && t.s[t.i] <= '9') {
      nanos += (t.s[t.i++] - '0') * scale;
      scale /= 10;
    }
    if (t.i == start) ok = t.fail(t.i >= t.s.size() ? "premature end of input" : "input contains invalid characters");
  }
  if (ok) {
    if (t.i >= t.s.size()) {
      ok = t.fail("premature end of input");
    } else if (t.s[t.i] == 'Z' || t.s[t.i] == 'z') {
      ++t.i;
    } else if (t.s[t.i] == '+' || t.s[t.i] == '-') {
      sign = t.s[t.i++] == '-' ? -1 : 1;
      ok = t.digits(2, 2, oh) && t.lit(':') && t.digits(2, 2, om);
    } else {
      ok = t.fail("input contains invalid characters");
    }
  }
  if (ok && t.i != t.s.size()) ok = t.fail("trailing input");
  // A leap second written as 60 is refused, as is an offset hour above 23.
  if (ok && (h > 23 || mi > 59 || s > 59 || oh > 23 || om > 59)) ok = t.fail("input is out of range");
  if (!ok) r.fail(t.error);
  const long long days = std::chrono::sys_days{date}.time_since_epoch().count();
  const long long offset = sign * (oh * 3600 + om * 60);
  // The offset is subtracted to get UTC. Example: "1970-01-02T01:00:00+01:00" gives 1 * 86400 +
  // 3600 - 3600 = 86400.
  out.secs = days * 86400 + h * 3600 + mi * 60 + s - offset;
  out.nanos = static_cast<std::uint32_t>(nanos);
  // The same instant, shown in the local zone; its local date must stay within the years the writer
  // gives back, or the saved file would not read again.
  out.offset = local_offset_at(out.secs);
  if (!date_time_fits(out)) r.fail("input is out of range");
}

// ---- scalars into fields ----

template <auto Member>
void u32_field(Reader& r, auto& out) { out.*Member = r.read_u32(); }
template <auto Member>
void f64_field(Reader& r, auto& out) { out.*Member = r.read_f64(); }
template <auto Member>
void bool_field(Reader& r, auto& out) { out.*Member = r.read_bool(); }
template <auto Member>
void text_field(Reader& r, auto& out) { out.*Member = r.read_text(); }
template <auto Member>
void date_field(Reader& r, auto& out) { read_date(r, out.*Member); }

// ---- records ----

void read_durations(Reader& r, Durations& d) {
  // No duration is required, so a missing one keeps the default the struct gives it.
  static constexpr std::array<Field<Durations>, 4> fields{{
      {"focus_min", false, u32_field<&Durations::focus_min>},
      {"short_break_min", false, u32_field<&Durations::short_break_min>},
      {"long_break_min", false, u32_field<&Durations::long_break_min>},
      {"long_every", false, u32_field<&Durations::long_every>},
  }};
  read_record(r, d, "Durations", fields);
}

void read_settings(Reader& r, Settings& s) {
  static constexpr std::array<Field<Settings>, 6> fields{{
      {"durations", false, [](Reader& r, Settings& s) { read_durations(r, s.durations); }},
      {"sound", false, bool_field<&Settings::sound>},
      {"show_disc", false, bool_field<&Settings::show_disc>},
      {"kwint", false,
       [](Reader& r, Settings& s) {
         s.kwint = read_enum<Kwint>(r, kwint_names);
       }},
      {"idle_pause_secs", false, u32_field<&Settings::idle_pause_secs>},
      {"hotkey", false,
       [](Reader& r, Settings& s) {
         s.hotkey = read_enum<Hotkey>(r, hotkey_names);
       }},
  }};
  read_record(r, s, "Settings", fields);
}

void read_app_time(Reader& r, AppTime& a) {
  // An AppTime without its app or its seconds is an error, in both the object and the array form.
  static constexpr std::array<Field<AppTime>, 2> fields{{
      {"app", true, text_field<&AppTime::app>},
      {"secs", true, f64_field<&AppTime::secs>},
  }};
  read_record(r, a, "AppTime", fields);
}

void read_app_times(Reader& r, std::vector<AppTime>& out) { read_list<AppTime, read_app_time>(r, out); }

void read_saved(Reader& r, Saved& s) {
  // All four members of Saved are required: without them a saved timer state has no meaning.
  static constexpr std::array<Field<Saved>, 4> fields{{
      {"phase", true,
       [](Reader& r, Saved& s) { s.phase = read_enum<Phase>(r, phase_names); }},
      {"run", true, [](Reader& r, Saved& s) { s.run = read_enum<Run>(r, run_names); }},
      {"remaining", true, f64_field<&Saved::remaining>},
      {"streak", true, u32_field<&Saved::streak>},
  }};
  read_record(r, s, "Saved", fields);
}

void read_timer_snapshot(Reader& r, TimerSnapshot& t) {
  // Only the date and the state are required; a missing focus_started stays empty.
  static constexpr std::array<Field<TimerSnapshot>, 6> fields{{
      {"date", true, date_field<&TimerSnapshot::date>},
      {"state", true, [](Reader& r, TimerSnapshot& t) { read_saved(r, t.state); }},
      {"auto_paused", false, bool_field<&TimerSnapshot::auto_paused>},
      {"focus_started", false,
       [](Reader& r, TimerSnapshot& t) { read_optional<DateTime, read_date_time>(r, t.focus_started); }},
      {"session_apps", false, [](Reader& r, TimerSnapshot& t) { read_app_times(r, t.session_apps); }},
      {"session_idle_secs", false, f64_field<&TimerSnapshot::session_idle_secs>},
  }};
  read_record(r, t, "TimerSnapshot", fields);
}

void read_one_record(Reader& r, Record& rec) {
  // The start and end are kept as read, without any check of the "%H:%M" form.
  static constexpr std::array<Field<Record>, 6> fields{{
      {"date", true, date_field<&Record::date>},
      {"start", true, text_field<&Record::start>},
      {"end", true, text_field<&Record::end>},
      {"minutes", true, u32_field<&Record::minutes>},
      {"apps", false, [](Reader& r, Record& rec) { read_app_times(r, rec.apps); }},
      {"idle_secs", false, u32_field<&Record::idle_secs>},
  }};
  read_record(r, rec, "Record", fields);
}

void read_span(Reader& r, Span& s) {
  static constexpr std::array<Field<Span>, 4> fields{{
      {"date", true, date_field<&Span::date>},
      {"kind", true,
       [](Reader& r, Span& s) { s.kind = read_enum<SpanKind>(r, span_kind_names); }},
      {"start", true, u32_field<&Span::start>},
      {"end", true, u32_field<&Span::end>},
  }};
  read_record(r, s, "Span", fields);
}

void read_one_usage(Reader& r, Usage& u) {
  static constexpr std::array<Field<Usage>, 4> fields{{
      {"date", true, date_field<&Usage::date>},
      {"app", true, text_field<&Usage::app>},
      {"title", false, text_field<&Usage::title>},
      {"secs", true, f64_field<&Usage::secs>},
  }};
  read_record(r, u, "Usage", fields);
}

// Exactly two numbers are read; fewer fail with the count found.
void read_disc_origin(Reader& r, std::array<double, 2>& xy) {
  const int c = r.peek();
  if (c == -1) r.fail_ahead("EOF while parsing a value");
  if (c != '[') r.invalid_type("an array of length 2");
  r.enter();
  r.eat();
  bool first = true;
  for (std::size_t k = 0; k < 2; ++k) {
    if (!r.next_element(first))
      fail_after(r, ']', "invalid length " + std::to_string(k) + ", expected an array of length 2");
    xy[k] = r.read_f64();
  }
  r.end_array();
  r.leave();
}

void read_data(Reader& r, Data& d) {
  // No top-level field is required, so "{}" reads as a default Data. Only the three long lists
  // reserve room from the rest of the file.
  static constexpr std::array<Field<Data>, 6> fields{{
      {"settings", false, [](Reader& r, Data& d) { read_settings(r, d.settings); }},
      {"disc_origin", false,
       [](Reader& r, Data& d) { read_optional<std::array<double, 2>, read_disc_origin>(r, d.disc_origin); }},
      {"history", false, [](Reader& r, Data& d) { read_list<Record, read_one_record, ListSize::rest_of_file>(r, d.history); }},
      {"usage", false, [](Reader& r, Data& d) { read_list<Usage, read_one_usage, ListSize::rest_of_file>(r, d.usage); }},
      {"spans", false, [](Reader& r, Data& d) { read_list<Span, read_span, ListSize::rest_of_file>(r, d.spans); }},
      {"timer", false,
       [](Reader& r, Data& d) { read_optional<TimerSnapshot, read_timer_snapshot>(r, d.timer); }},
  }};
  read_record(r, d, "Data", fields);
}

}  // namespace

// Data is returned only when the whole input is one record with nothing after it. Any ReadError
// becomes its message followed by the line and column that position_text finds for its byte index.
std::variant<Data, ParseError> parse_data(std::string_view bytes) {
  Reader r(bytes);
  try {
    Data data;
    read_data(r, data);
    if (r.peek() != -1) r.fail_ahead("trailing characters");
    return data;
  } catch (const json::ReadError& e) {
    return ParseError{e.message + json::position_text(bytes, e.index)};
  }
}

}  // namespace nk
