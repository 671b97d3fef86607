#include "report.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "clock.hpp"
#include "data_write.hpp"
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

void write_day(json::Writer& w, Date d, const DaySummary& day) {
  w.open('{');
  w.key("date"), write_date(w, d);
  w.key("weekday"), w.text(weekday_abbrev(d));
  w.key("day"), w.uint(static_cast<unsigned>(d.day()));
  w.key("count"), w.uint(day.count);
  w.key("minutes"), w.uint(day.minutes);
  w.key("idle"), w.uint(day.idle);
  w.close('}');
}

// Writes the elements of `items` that lie in the window.
template <class T>
void write_in_window(json::Writer& w, const std::vector<T>& items, const Window& window,
                     void (*write)(json::Writer&, const T&)) {
  for (const T& item : items) {
    if (!window.contains(item.date)) continue;
    w.element();
    write(w, item);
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

// The spans of `list` that lie in the window, written as the data file writes them; one that goes on
// where the span written before it stopped (a stretch cut where the zone's offset changed, or the open
// span after its recorded part) says so, so that the page counts one pause once.
void write_spans_in_window(json::Writer& w, const std::vector<Span>& list, const Window& window,
                           const Span*& before) {
  for (const Span& span : list) {
    if (!window.contains(span.date)) continue;
    w.element();
    write_span(w, span, before && span_continues(*before, span));
    before = &span;
  }
}

void add_idle(std::array<DaySummary, kWindowDays>& days, const Window& window, const Span& span) {
  if (span.kind != SpanKind::idle || !window.contains(span.date)) return;
  if (span.end > span.start) days[window.index(span.date)].idle += span.end - span.start;
}

}  // namespace

std::string build_stats_report_json(const App& app, double now, bool screen_access) {
  // No date is known before the wall clock is first read: the page shows its fixed parts, as
  // without a state.
  if (app.wall_clock_unread) return "{}";
  const Data& data = app.data;
  const Date today = local_from_unix_secs(now).date;
  const Date first = add_days(today, -(kWindowDays - 1));
  const Window window{first, today, std::chrono::sys_days(first)};

  // The span being recorded, as it would stand if it ended now; not merged with the stored ones.
  std::vector<Span> open_pieces;
  if (app.open_span.kind && now - app.open_span.start >= 1.0) {
    open_pieces = split_span_by_day_and_offset(*app.open_span.kind, app.open_span.start, now);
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
  json::Writer w(out, json::Layout::compact);
  w.open('{');
  w.key("today"), write_date(w, today);
  w.key("screenAccess"), w.boolean(screen_access);
  w.key("focusMin"), w.uint(data.settings.durations.focus_min);
  w.key("days");
  w.open('[');
  for (int i = 0; i < kWindowDays; ++i) {
    w.element();
    write_day(w, add_days(first, i), days[static_cast<std::size_t>(i)]);
  }
  w.close(']');
  w.key("usage");
  w.open('[');
  write_in_window(w, data.usage, window, write_usage);
  w.close(']');
  w.key("records");
  w.open('[');
  for (const Record* record : records) {
    w.element();
    write_record(w, *record);
  }
  w.close(']');
  w.key("spans");
  w.open('[');
  const Span* before = nullptr;
  write_spans_in_window(w, data.spans, window, before);
  write_spans_in_window(w, open_pieces, window, before);
  w.close(']');
  w.close('}');

  return escape_script_end(std::move(out));
}

std::string build_stats_report_json(Probe& probe) {
  auto app = APP.borrow();
  if (!app->has_value()) return "{}";
  const bool screen_access = probe.screen_capture_allowed();
  return build_stats_report_json(**app, (*app)->followed_now, screen_access);
}

}  // namespace nk
