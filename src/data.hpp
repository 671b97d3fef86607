// The records and enumerations stored in the data file, and reading and writing them as JSON.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nk {

using Date = std::chrono::year_month_day;

// A local date-time together with the UTC offset it had: the instant plus the offset to show it in.
struct DateTime {
  std::int64_t secs = 0;     // seconds since the Unix epoch
  std::uint32_t nanos = 0;   // fraction of the second
  std::int32_t offset = 0;   // seconds east of UTC
  bool operator==(const DateTime&) const = default;
};

enum class Phase : std::uint8_t { focus = 0, short_break = 1, long_break = 2 };
enum class Run : std::uint8_t { idle = 0, running = 1, paused = 2 };
enum class SpanKind : std::uint8_t { focus = 0, brk = 1, idle = 2 };
enum class Kwint : std::uint8_t { clear = 0, soft = 1, frosted = 2 };
enum class Hotkey : std::uint8_t { off = 0, ctrl_opt_p = 1, opt_cmd_p = 2, ctrl_opt_cmd_p = 3, ctrl_opt_space = 4 };

struct Durations {
  std::uint32_t focus_min = 25;
  std::uint32_t short_break_min = 5;
  std::uint32_t long_break_min = 15;
  std::uint32_t long_every = 4;
  bool operator==(const Durations&) const = default;
};

struct Settings {
  Durations durations;
  bool sound = true;
  bool show_disc = true;
  Kwint kwint = Kwint::soft;
  std::uint32_t idle_pause_secs = 40;
  Hotkey hotkey = Hotkey::ctrl_opt_p;
  bool operator==(const Settings&) const = default;
};

struct AppTime {
  std::string app;
  double secs = 0;
  bool operator==(const AppTime&) const = default;
};

struct Saved {
  Phase phase = Phase::focus;
  Run run = Run::idle;
  double remaining = 0;
  std::uint32_t streak = 0;
  bool operator==(const Saved&) const = default;
};

struct TimerSnapshot {
  Date date;
  Saved state;
  bool auto_paused = false;
  std::optional<DateTime> focus_started;
  std::vector<AppTime> session_apps;
  double session_idle_secs = 0;
  bool operator==(const TimerSnapshot&) const = default;
};

struct Record {
  Date date;
  std::string start;  // "%H:%M"
  std::string end;
  std::uint32_t minutes = 0;
  std::vector<AppTime> apps;
  std::uint32_t idle_secs = 0;
  bool operator==(const Record&) const = default;
};

struct Span {
  Date date;
  SpanKind kind = SpanKind::focus;
  std::uint32_t start = 0;  // seconds since local midnight
  std::uint32_t end = 0;    // 86400 when the piece runs to midnight
  bool operator==(const Span&) const = default;
};

struct Usage {
  Date date;
  std::string app;
  std::string title;
  double secs = 0;
  bool operator==(const Usage&) const = default;
};

struct Data {
  Settings settings;
  std::optional<std::array<double, 2>> disc_origin;
  std::vector<Record> history;
  std::vector<Usage> usage;
  std::vector<Span> spans;
  std::optional<TimerSnapshot> timer;
  bool operator==(const Data&) const = default;
};

// A reader error: the message followed by " at line {line} column {column}".
struct ParseError {
  std::string text;
};

std::variant<Data, ParseError> parse_data(std::string_view bytes);

// The pretty JSON text of the data file (two-space indent, no trailing newline). Once the text is
// longer than `limit` bytes, no further list element is written: the text returned is then longer
// than the limit, and not whole.
std::string write_data(const Data& data, std::size_t limit = std::string::npos);

// Names of enumeration values as written in the file.
std::string_view phase_name(Phase);
std::string_view run_name(Run);
std::string_view span_kind_name(SpanKind);
std::string_view kwint_name(Kwint);
std::string_view hotkey_name(Hotkey);

// "2024-05-01"
std::string date_text(Date);
// RFC 3339 with the offset; the fraction only when it is not zero.
std::string date_time_text(const DateTime&);
// Whether date_time_text gives a text the reader takes back: the local date it shows lies within
// the years a Date carries (-32767 to 32767), so the year is not wrapped.
bool date_time_fits(const DateTime&);

}  // namespace nk
