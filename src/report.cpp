#include "report.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "engine.hpp"
#include "json.hpp"
#include "menu.hpp"
#include "probe.hpp"
#include "stats.hpp"

namespace nk {
namespace {

constexpr int kWindowDays = 30;

struct DaySummary {
  std::uint64_t count = 0;
  std::uint32_t minutes = 0;  // unsigned 32-bit sums wrap, as the stored minutes do
  std::uint32_t idle = 0;
};

// The 30 local dates ending today.
struct Window {
  Date first;
  Date today;
  std::chrono::sys_days first_day;

  bool contains(Date d) const { return first <= d && d <= today; }
  std::size_t index(Date d) const {
    return static_cast<std::size_t>((std::chrono::sys_days(d) - first_day).count());
  }
};

void write_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void write_date(std::string& out, Date d) { json::write_string(out, date_text(d)); }

void write_day(std::string& out, Date d, const DaySummary& day) {
  out += '{';
  write_key(out, "date");
  write_date(out, d);
  out += ',';
  write_key(out, "weekday");
  json::write_string(out, weekday_abbrev(d));
  out += ',';
  write_key(out, "day");
  json::write_uint(out, static_cast<unsigned>(d.day()));
  out += ',';
  write_key(out, "count");
  json::write_uint(out, day.count);
  out += ',';
  write_key(out, "minutes");
  json::write_uint(out, day.minutes);
  out += ',';
  write_key(out, "idle");
  json::write_uint(out, day.idle);
  out += '}';
}

void write_usage(std::string& out, const Usage& usage) {
  out += '{';
  write_key(out, "date");
  write_date(out, usage.date);
  out += ',';
  write_key(out, "app");
  json::write_string(out, usage.app);
  out += ',';
  write_key(out, "title");
  json::write_string(out, usage.title);
  out += ',';
  write_key(out, "secs");
  json::write_double(out, usage.secs);
  out += '}';
}

void write_record(std::string& out, const Record& record) {
  out += '{';
  write_key(out, "date");
  write_date(out, record.date);
  out += ',';
  write_key(out, "start");
  json::write_string(out, record.start);
  out += ',';
  write_key(out, "end");
  json::write_string(out, record.end);
  out += ',';
  write_key(out, "minutes");
  json::write_uint(out, record.minutes);
  out += ',';
  write_key(out, "apps");
  out += '[';
  for (std::size_t i = 0; i < record.apps.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    write_key(out, "app");
    json::write_string(out, record.apps[i].app);
    out += ',';
    write_key(out, "secs");
    json::write_double(out, record.apps[i].secs);
    out += '}';
  }
  out += "],";
  write_key(out, "idle_secs");
  json::write_uint(out, record.idle_secs);
  out += '}';
}

void write_span(std::string& out, const Span& span) {
  out += '{';
  write_key(out, "date");
  write_date(out, span.date);
  out += ',';
  write_key(out, "kind");
  json::write_string(out, span_kind_name(span.kind));
  out += ',';
  write_key(out, "start");
  json::write_uint(out, span.start);
  out += ',';
  write_key(out, "end");
  json::write_uint(out, span.end);
  out += '}';
}

// Writes the elements of `items` that lie in the window, comma-separated.
template <class T, class Write>
void write_in_window(std::string& out, const std::vector<T>& items, const Window& window, bool& first,
                     Write write) {
  for (const T& item : items) {
    if (!window.contains(item.date)) continue;
    if (!first) out += ',';
    first = false;
    write(out, item);
  }
}

// The text sits inside a script element: "</" would end it, and "<!--" then "<script" would make
// the HTML parser skip the page's own closing tag. Both can only stand inside JSON strings, where
// the rewrites read back as the same text.
std::string escape_script_end(std::string text) {
  struct Rewrite {
    std::string_view from;
    std::string_view to;
  };
  static constexpr Rewrite rewrites[] = {{"</", "<\\/"}, {"<!--", "<\\u0021--"}};
  std::size_t pos = text.find('<');
  if (pos == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t from = 0;
  for (; pos != std::string::npos; pos = text.find('<', pos + 1)) {
    const std::string_view rest = std::string_view(text).substr(pos);
    for (const Rewrite& r : rewrites) {
      if (!rest.starts_with(r.from)) continue;
      out.append(text, from, pos - from);
      out += r.to;
      from = pos + r.from.size();
      break;
    }
  }
  out.append(text, from, std::string::npos);
  return out;
}

void add_idle(std::array<DaySummary, kWindowDays>& days, const Window& window, const Span& span) {
  if (span.kind != SpanKind::idle || !window.contains(span.date)) return;
  if (span.end > span.start) days[window.index(span.date)].idle += span.end - span.start;
}

}  // namespace

std::string build_stats_report_json(const App& app, double now, bool screen_access) {
  const Data& data = app.data;
  const Date today = local_from_unix_secs(now).date;
  const Date first = add_days(today, -(kWindowDays - 1));
  const Window window{first, today, std::chrono::sys_days(first)};

  // The span being recorded, as it would stand if it ended now; not merged with the stored ones.
  std::vector<Span> open_pieces;
  if (app.open_span.kind && now - app.open_span.start >= 1.0) {
    open_pieces = split_span_by_day(*app.open_span.kind, app.open_span.start, now);
  }

  // One pass over the whole history, which is never pruned and by far the longest list.
  std::array<DaySummary, kWindowDays> days{};
  std::vector<const Record*> records;
  for (const Record& record : data.history) {
    if (!window.contains(record.date)) continue;
    records.push_back(&record);
    DaySummary& day = days[window.index(record.date)];
    ++day.count;
    day.minutes += record.minutes;
  }
  for (const Span& span : data.spans) add_idle(days, window, span);
  for (const Span& span : open_pieces) add_idle(days, window, span);

  std::string out;
  out.reserve(4096);
  out += '{';
  write_key(out, "today");
  write_date(out, today);
  out += ',';
  write_key(out, "screenAccess");
  out += screen_access ? "true" : "false";
  out += ',';
  write_key(out, "focusMin");
  json::write_uint(out, data.settings.durations.focus_min);
  out += ',';
  write_key(out, "days");
  out += '[';
  for (int i = 0; i < kWindowDays; ++i) {
    if (i > 0) out += ',';
    write_day(out, add_days(first, i), days[static_cast<std::size_t>(i)]);
  }
  out += "],";

  bool first_item = true;
  write_key(out, "usage");
  out += '[';
  write_in_window(out, data.usage, window, first_item, write_usage);
  out += "],";

  write_key(out, "records");
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    write_record(out, *records[i]);
  }
  out += "],";

  first_item = true;
  write_key(out, "spans");
  out += '[';
  write_in_window(out, data.spans, window, first_item, write_span);
  write_in_window(out, open_pieces, window, first_item, write_span);
  out += "]}";

  return escape_script_end(std::move(out));
}

std::string build_stats_report_json(Probe& probe) {
  auto app = APP.borrow();
  if (!app->has_value()) return "{}";
  const double now = unix_now();
  const bool screen_access = probe.screen_capture_allowed();
  return build_stats_report_json(**app, now, screen_access);
}

}  // namespace nk
