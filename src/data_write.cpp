// Writing Data as the data file's pretty JSON: every key in declaration order, two-space indent.
#include <cmath>

#include "clock.hpp"
#include "data.hpp"
#include "json.hpp"

namespace nk {

std::string_view phase_name(Phase p) {
  switch (p) {
    case Phase::focus: return "focus";
    case Phase::short_break: return "short_break";
    case Phase::long_break: return "long_break";
  }
  return "focus";
}

std::string_view run_name(Run r) {
  switch (r) {
    case Run::idle: return "idle";
    case Run::running: return "running";
    case Run::paused: return "paused";
  }
  return "idle";
}

std::string_view span_kind_name(SpanKind k) {
  switch (k) {
    case SpanKind::focus: return "focus";
    case SpanKind::brk: return "break";
    case SpanKind::idle: return "idle";
  }
  return "focus";
}

std::string_view kwint_name(Kwint k) {
  switch (k) {
    case Kwint::clear: return "clear";
    case Kwint::soft: return "soft";
    case Kwint::frosted: return "frosted";
  }
  return "soft";
}

std::string_view hotkey_name(Hotkey h) {
  switch (h) {
    case Hotkey::off: return "off";
    case Hotkey::ctrl_opt_p: return "ctrl_opt_p";
    case Hotkey::opt_cmd_p: return "opt_cmd_p";
    case Hotkey::ctrl_opt_cmd_p: return "ctrl_opt_cmd_p";
    case Hotkey::ctrl_opt_space: return "ctrl_opt_space";
  }
  return "off";
}

namespace {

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
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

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
  char* p = put2(put2(buf, static_cast<unsigned>(y) / 100), static_cast<unsigned>(y) % 100);
  *p++ = '-';
  p = put2(p, static_cast<unsigned>(d.month()));
  *p++ = '-';
  put2(p, static_cast<unsigned>(d.day()));
  out.append(buf, sizeof buf);
}

void put_date_time(std::string& out, const DateTime& dt) {
  put_date(out, date_of(dt));
  const std::int32_t s = secs_of_day(dt);
  out += 'T';
  put_digits(out, s / 3600, 2);
  out += ':';
  put_digits(out, s / 60 % 60, 2);
  out += ':';
  put_digits(out, s % 60, 2);
  if (dt.nanos != 0) {
    // The fewest of 3, 6 or 9 digits that hold the fraction exactly.
    out += '.';
    if (dt.nanos % 1000000 == 0) put_digits(out, dt.nanos / 1000000, 3);
    else if (dt.nanos % 1000 == 0) put_digits(out, dt.nanos / 1000, 6);
    else put_digits(out, dt.nanos, 9);
  }
  if (dt.offset == 0) {
    out += 'Z';
    return;
  }
  out += dt.offset < 0 ? '-' : '+';
  const std::int32_t off = std::abs(dt.offset);
  put_digits(out, off / 3600, 2);
  out += ':';
  put_digits(out, off / 60 % 60, 2);
}

// The pretty layout: each member or element on its own line, indented two spaces per level.
class Pretty {
 public:
  explicit Pretty(std::string& out) : out_(out) {}

  void open(char bracket) {
    out_ += bracket;
    first_[++level_] = true;
  }
  void close(char bracket) {
    if (!first_[level_]) newline(level_ - 1);
    --level_;
    out_ += bracket;
  }
  // The separator, the line break, the indent and the quoted key with its colon, in one append.
  void key(std::string_view k) {
    char buf[128];
    std::size_t n = separator(buf);
    buf[n++] = '"';
    k.copy(buf + n, k.size());
    n += k.size();
    buf[n++] = '"';
    buf[n++] = ':';
    buf[n++] = ' ';
    out_.append(buf, n);
  }
  void element() {
    char buf[64];
    out_.append(buf, separator(buf));
  }

  void value(std::uint32_t v) { json::write_uint(out_, v); }
  void value(bool v) { out_ += v ? "true" : "false"; }
  // A non-finite double would be written as null, which no reader takes back: store 0 instead.
  void value(double v) { json::write_double(out_, std::isfinite(v) ? v : 0.0); }
  void value(std::string_view v) { json::write_string(out_, v); }
  void value(Date d) {
    out_ += '"';
    put_date(out_, d);
    out_ += '"';
  }
  void value(const DateTime& dt) {
    out_ += '"';
    put_date_time(out_, dt);
    out_ += '"';
  }
  void name(std::string_view enum_name) { json::write_string(out_, enum_name); }
  void null() { out_ += "null"; }

 private:
  static constexpr std::string_view kBreak = ",\n                                ";

  void newline(int level) { out_.append(kBreak.substr(1, 1 + 2 * static_cast<std::size_t>(level))); }
  std::size_t separator(char* buf) {
    const std::string_view sep = kBreak.substr(first_[level_] ? 1 : 0, (first_[level_] ? 1 : 2) + 2 * level_);
    first_[level_] = false;
    sep.copy(buf, sep.size());
    return sep.size();
  }

  std::string& out_;
  std::size_t level_ = 0;
  bool first_[8] = {};
};

template <class T, class F>
void list(Pretty& w, std::string_view key, const std::vector<T>& items, F write_one) {
  w.key(key);
  w.open('[');
  for (const T& item : items) {
    w.element();
    write_one(w, item);
  }
  w.close(']');
}

void write_app_time(Pretty& w, const AppTime& a) {
  w.open('{');
  w.key("app"), w.value(a.app);
  w.key("secs"), w.value(a.secs);
  w.close('}');
}

void write_app_times(Pretty& w, std::string_view key, const std::vector<AppTime>& apps) {
  list(w, key, apps, write_app_time);
}

void write_settings(Pretty& w, const Settings& s) {
  w.open('{');
  w.key("durations");
  w.open('{');
  w.key("focus_min"), w.value(s.durations.focus_min);
  w.key("short_break_min"), w.value(s.durations.short_break_min);
  w.key("long_break_min"), w.value(s.durations.long_break_min);
  w.key("long_every"), w.value(s.durations.long_every);
  w.close('}');
  w.key("sound"), w.value(s.sound);
  w.key("show_disc"), w.value(s.show_disc);
  w.key("kwint"), w.name(kwint_name(s.kwint));
  w.key("idle_pause_secs"), w.value(s.idle_pause_secs);
  w.key("hotkey"), w.name(hotkey_name(s.hotkey));
  w.close('}');
}

void write_timer(Pretty& w, const TimerSnapshot& t) {
  w.open('{');
  w.key("date"), w.value(t.date);
  w.key("state");
  w.open('{');
  w.key("phase"), w.name(phase_name(t.state.phase));
  w.key("run"), w.name(run_name(t.state.run));
  w.key("remaining"), w.value(t.state.remaining);
  w.key("streak"), w.value(t.state.streak);
  w.close('}');
  w.key("auto_paused"), w.value(t.auto_paused);
  w.key("focus_started");
  if (t.focus_started) w.value(*t.focus_started);
  else w.null();
  write_app_times(w, "session_apps", t.session_apps);
  w.key("session_idle_secs"), w.value(t.session_idle_secs);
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

std::string write_data(const Data& data) {
  std::string out;
  out.reserve(128);
  Pretty w(out);
  w.open('{');
  w.key("settings");
  write_settings(w, data.settings);
  w.key("disc_origin");
  if (data.disc_origin) {
    w.open('[');
    for (double v : *data.disc_origin) w.element(), w.value(v);
    w.close(']');
  } else {
    w.null();
  }
  list(w, "history", data.history, [](Pretty& w, const Record& r) {
    w.open('{');
    w.key("date"), w.value(r.date);
    w.key("start"), w.value(r.start);
    w.key("end"), w.value(r.end);
    w.key("minutes"), w.value(r.minutes);
    write_app_times(w, "apps", r.apps);
    w.key("idle_secs"), w.value(r.idle_secs);
    w.close('}');
  });
  list(w, "usage", data.usage, [](Pretty& w, const Usage& u) {
    w.open('{');
    w.key("date"), w.value(u.date);
    w.key("app"), w.value(u.app);
    w.key("title"), w.value(u.title);
    w.key("secs"), w.value(u.secs);
    w.close('}');
  });
  list(w, "spans", data.spans, [](Pretty& w, const Span& s) {
    w.open('{');
    w.key("date"), w.value(s.date);
    w.key("kind"), w.name(span_kind_name(s.kind));
    w.key("start"), w.value(s.start);
    w.key("end"), w.value(s.end);
    w.close('}');
  });
  w.key("timer");
  if (data.timer) write_timer(w, *data.timer);
  else w.null();
  w.close('}');
  return out;
}

}  // namespace nk
