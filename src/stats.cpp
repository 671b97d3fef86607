#include "stats.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "datafile.hpp"
#include "engine.hpp"
#include "utf8.hpp"

namespace nk {

namespace {

constexpr std::size_t kTitleMaxChars = 120;
constexpr std::uint32_t kMergeSlackSecs = 2;
constexpr double kShortestSpanSecs = 1;

// Decodes the UTF-8 sequence at `i`; returns its length and stores the code point. A malformed
// byte counts as one code point of its own so that nothing is lost or read past the end.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 >= 0x80) {
    if (const std::size_t len = utf8_sequence(s, i, cp)) return len;
  }
  cp = b0;
  return 1;
}

bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_zero_width(char32_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF; }

// The first `max_chars` code points of a text.
std::string_view first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < s.size(); ++n) {
    char32_t cp;
    i += decode_at(s, i, cp);
  }
  return s.substr(0, i);
}

std::uint32_t rounded_u32(double secs) {
  if (!(secs > 0)) return 0;  // negative and not-a-number
  const double r = std::round(secs);
  constexpr double top = std::numeric_limits<std::uint32_t>::max();
  return r >= top ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

// The instants at which the clock of `date` reads `secs` since its midnight on the offset in force
// then (just before the instant when `ending`): none in a skipped hour, two in a repeated one. The
// offsets a day before and after are the ones in question; zones change them months apart.
std::array<std::optional<std::int64_t>, 2> instants_reading(Date date, std::uint32_t secs, bool ending) {
  const std::int64_t wall = std::chrono::sys_days{date}.time_since_epoch().count() * 86400LL + secs;
  const std::array<std::int32_t, 2> offsets{local_offset_at(wall - 86400), local_offset_at(wall + 86400)};
  std::array<std::optional<std::int64_t>, 2> found;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (i > 0 && offsets[i] == offsets[0]) break;
    const std::int64_t t = wall - offsets[i];
    if (local_offset_at(ending ? t - 1 : t) == offsets[i]) found[i] = t;
  }
  return found;
}

}  // namespace

bool span_continues(const Span& before, const Span& piece) {
  if (before.kind != piece.kind || before.date != piece.date) return false;
  const auto ends = instants_reading(before.date, before.end, true);
  const auto starts = instants_reading(piece.date, piece.start, false);
  for (const auto& end : ends) {
    for (const auto& start : starts) {
      if (end && end == start) return true;
    }
  }
  return false;
}

std::string_view trim_white(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const std::size_t len = decode_at(text, begin, cp);
    if (!is_white(cp)) break;
    begin += len;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    char32_t cp;
    const std::size_t len = decode_at(text, i, cp);
    i += len;
    if (!is_white(cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

void add_usage(std::vector<Usage>& usage, Date date, std::string_view app, std::string_view title,
               double secs) {
  const std::string_view cut = first_chars(trim_white(title), kTitleMaxChars);
  for (auto it = usage.rbegin(); it != usage.rend() && it->date == date; ++it) {
    if (it->app == app && it->title == cut) {
      it->secs += secs;
      return;
    }
  }
  usage.push_back(Usage{date, std::string(app), std::string(cut), secs});
}

void add_app_time(std::vector<AppTime>& apps, std::string_view app, double secs) {
  for (AppTime& entry : apps) {
    if (entry.app == app) {
      entry.secs += secs;
      return;
    }
  }
  apps.push_back(AppTime{std::string(app), secs});
}

void drain_pending_samples(App& app) {
  for (const Usage& sample : app.pending_samples) {
    add_usage(app.data.usage, sample.date, sample.app, sample.title, sample.secs);
    add_app_time(app.session_apps, sample.app, sample.secs);
  }
  app.pending_samples.clear();
}

std::vector<Span> split_span_by_day_and_offset(SpanKind kind, double start, double end) {
  // Within the storable span every local date is one the file holds, and the loop below ends there.
  const auto whole = [](double t) { return static_cast<std::int64_t>(std::floor(storable_instant(t))); };
  std::vector<Span> pieces;
  const std::int64_t last = whole(end);
  for (std::int64_t cur = whole(start); cur < last;) {
    const std::int64_t piece_end = local_stretch_end(cur, last);
    // One offset throughout the piece: its local seconds are the seconds that passed, and it
    // ends at the latest at its day's midnight (86400).
    const LocalDateTime from = local_from_unix_secs(static_cast<double>(cur));
    const auto s = static_cast<std::uint32_t>(from.secs);
    pieces.push_back(Span{from.date, kind, s, s + static_cast<std::uint32_t>(piece_end - cur)});
    cur = piece_end;
  }
  return pieces;
}

void merge_spans(std::vector<Span>& spans, const std::vector<Span>& pieces) {
  for (const Span& piece : pieces) {
    if (!spans.empty()) {
      Span& last = spans.back();
      // The slack covers rounding to whole seconds either way. A piece that starts farther inside
      // the last span is time of its own (the hour a clock set back repeats): it stays beside it.
      if (last.date == piece.date && last.kind == piece.kind && piece.start >= last.start &&
          piece.start + kMergeSlackSecs >= last.end && piece.start <= last.end + kMergeSlackSecs) {
        last.end = std::max(last.end, piece.end);
        continue;
      }
    }
    spans.push_back(piece);
  }
}

void record_span(App& app, SpanKind kind, double start, double end, double now) {
  if (!(end - start >= kShortestSpanSecs)) return;
  if (kind == SpanKind::idle) app.session_idle_secs += end - start;
  merge_spans(app.data.spans, split_span_by_day_and_offset(kind, start, end));
  save_state(app, now);
}

void close_open_span(App& app, double t, double now) {
  const std::optional<SpanKind> kind = app.open_span.kind;
  const double start = app.open_span.start;
  app.open_span.kind.reset();
  app.open_span.start = 0;
  if (!kind) return;
  const double end = std::clamp(t, start, std::max(app.open_span.last_seen, start));
  record_span(app, *kind, start, end, now);
}

std::string clean_window_title(std::string_view app, std::string_view title) {
  std::string visible;
  visible.reserve(title.size());
  for (std::size_t i = 0; i < title.size();) {
    char32_t cp;
    const std::size_t len = decode_at(title, i, cp);
    if (!is_zero_width(cp)) visible.append(title.substr(i, len));
    i += len;
  }
  const std::string_view t = trim_white(visible);

  const std::string mozilla = "Mozilla " + std::string(app);
  const std::array<std::string_view, 2> names{app, mozilla};
  constexpr std::array<std::string_view, 3> separators{" - ", " \u2014 ", " \u2013 "};
  for (std::string_view name : names) {
    if (trim_white(name).empty()) continue;
    for (std::string_view sep : separators) {
      const std::size_t suffix = sep.size() + name.size();
      if (t.size() < suffix) continue;
      const std::string_view tail = t.substr(t.size() - suffix);
      if (tail.substr(0, sep.size()) != sep || tail.substr(sep.size()) != name) continue;
      const std::string_view before = trim_white(t.substr(0, t.size() - suffix));
      if (!before.empty()) return std::string(before);
    }
  }
  return std::string(t);
}

std::string window_title_for_pid(const std::vector<WindowInfo>& windows, std::int64_t pid) {
  for (const WindowInfo& w : windows) {
    if (w.owner_pid != pid || w.layer != 0 || !w.name) continue;
    if (trim_white(*w.name).empty()) continue;
    return *w.name;
  }
  return {};
}

Record history_record(const App& app, const DateTime& local_now) {
  Record rec;
  rec.date = date_of(local_now);
  if (app.focus_started) {
    rec.start = hour_minute_text(*app.focus_started);
  } else {
    // Real minutes, also in demo mode: the record reads as a normal interval.
    const double back = static_cast<double>(app.engine.durations.focus_min) * 60.0;
    rec.start = hour_minute_text(local_date_time(instant_of(local_now) - back));
  }
  rec.end = hour_minute_text(local_now);
  rec.minutes = app.engine.durations.focus_min;

  std::vector<AppTime> apps;
  for (const AppTime& entry : app.session_apps) {
    if (entry.secs >= 1) apps.push_back(AppTime{entry.app, std::round(entry.secs)});
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const AppTime& a, const AppTime& b) { return a.secs > b.secs; });
  if (apps.size() > 3) apps.resize(3);
  rec.apps = std::move(apps);
  rec.idle_secs = rounded_u32(app.session_idle_secs);
  return rec;
}

}  // namespace nk
