#include "clock.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace nk {

namespace {

using namespace std::chrono;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from the epoch whose local date year_month_day still represents: its years end at -32767 and
// 32767, and a day is kept spare on each side for the shift by the local offset.
constexpr std::int64_t max_days = sys_days{year{32767} / December / 31}.time_since_epoch().count() - 1;
constexpr std::int64_t min_days = sys_days{year{-32767} / January / 1}.time_since_epoch().count() + 1;

Date date_from_days(std::int64_t days) { return year_month_day{sys_days{sys_days::duration{days}}}; }

std::int64_t saturate_floor(double t) {
  if (std::isnan(t)) return 0;
  const double f = std::floor(t);
  if (f >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (f <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);
}

}  // namespace

double earliest_storable_instant() { return static_cast<double>(min_days * 86400); }
double latest_storable_instant() { return static_cast<double>((max_days + 1) * 86400 - 1); }

double storable_instant(double t) {
  if (std::isnan(t)) return 0;
  return std::clamp(t, earliest_storable_instant(), latest_storable_instant());
}

namespace {

// The wall clock, none when it cannot be read: the epoch when it reads before it, the last
// storable second when it reads past the years the data file holds.
std::optional<timespec> read_wall_clock() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return std::nullopt;
  if (ts.tv_sec < 0) return timespec{};
  const auto latest = static_cast<std::int64_t>(latest_storable_instant());
  if (ts.tv_sec >= latest) return timespec{static_cast<time_t>(latest), 0};
  return ts;
}

// Seconds from the local midnight before a Unix second to it, in the offset `offset`.
std::int64_t secs_into_day(std::int64_t t, std::int32_t offset) {
  const std::int64_t local = t + offset;
  return local - floor_div(local, 86400) * 86400;
}

}  // namespace

double unix_now() {
  const std::optional<timespec> ts = read_wall_clock();
  if (!ts) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(ts->tv_sec) + static_cast<double>(ts->tv_nsec) / 1e9;
}

std::int32_t local_offset_at(std::int64_t unix_secs) {
  const auto t = static_cast<time_t>(unix_secs);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

double instant_of(const DateTime& dt) { return static_cast<double>(dt.secs) + dt.nanos * 1e-9; }

Date date_of(const DateTime& dt) { return date_from_days(floor_div(dt.secs + dt.offset, 86400)); }

std::int32_t secs_of_day(const DateTime& dt) { return static_cast<std::int32_t>(secs_into_day(dt.secs, dt.offset)); }

std::string hour_minute_text(const DateTime& dt) {
  const std::int32_t s = secs_of_day(dt);
  const int h = s / 3600, m = s / 60 % 60;
  return {char('0' + h / 10), char('0' + h % 10), ':', char('0' + m / 10), char('0' + m % 10)};
}

DateTime local_date_time(double t) {
  const std::int64_t secs = saturate_floor(t);
  double frac = std::isfinite(t) ? t - std::floor(t) : 0;
  auto nanos = static_cast<std::uint32_t>(std::min(999999999.0, std::round(frac * 1e9)));
  return DateTime{secs, nanos, local_offset_at(secs)};
}

LocalDateTime local_from_unix_secs(double t) {
  const std::int64_t secs = saturate_floor(t);
  const std::int64_t days = floor_div(secs, 86400);
  if (days > max_days || days < min_days) {
    const double read = unix_now();
    const DateTime now = local_date_time(std::isnan(read) ? storable_instant(t) : read);
    return LocalDateTime{date_of(now), secs_of_day(now), now.nanos};
  }
  const DateTime dt{secs, 0, local_offset_at(secs)};
  return LocalDateTime{date_of(dt), secs_of_day(dt), 0};
}

std::int64_t local_stretch_end(std::int64_t t, std::int64_t until) {
  const std::int32_t offset = local_offset_at(t);
  const std::int64_t last = std::min(until, t + 86400 - secs_into_day(t, offset));
  // Offsets change a few times a year at most: look an hour ahead at a time, then narrow down to
  // the second.
  std::int64_t same = t;
  for (;;) {
    const std::int64_t ahead = std::min(same + 3600, last);
    if (local_offset_at(ahead) != offset) {
      std::int64_t changed = ahead;
      while (changed - same > 1) {
        const std::int64_t mid = same + (changed - same) / 2;
        (local_offset_at(mid) == offset ? same : changed) = mid;
      }
      return changed;
    }
    if (ahead == last) return last;
    same = ahead;
  }
}

double local_day_end(double t) {
  auto cur = static_cast<std::int64_t>(std::floor(storable_instant(t)));
  const auto day = [](std::int64_t s) { return floor_div(s + local_offset_at(s), 86400); };
  const std::int64_t first = day(cur);
  // Each stretch ends at a midnight or an offset change; past an offset change that sets the
  // clock back over midnight the date is the same again, and the next stretch ends the day.
  do {
    cur = local_stretch_end(cur, std::numeric_limits<std::int64_t>::max());
  } while (day(cur) <= first);
  return static_cast<double>(cur);
}

double local_date_end(Date d) {
  const auto day = [](std::int64_t s) { return floor_div(s + local_offset_at(s), 86400); };
  const std::int64_t date = sys_days{d}.time_since_epoch().count();
  // The last second before the next date's midnight in the offset in force there lies within d,
  // unless the offset changes close by; from a second within d or the day before, local_day_end
  // steps on a day at a time.
  const std::int64_t utc_midnight = (date + 1) * 86400;
  const double guess = static_cast<double>(utc_midnight - local_offset_at(utc_midnight) - 1);
  auto cur = static_cast<std::int64_t>(storable_instant(guess));
  for (int i = 0; i < 3 && day(cur) > date; ++i) cur -= 86400;
  for (int i = 0; i < 3 && day(cur) <= date; ++i) {
    cur = static_cast<std::int64_t>(local_day_end(static_cast<double>(cur)));
  }
  return static_cast<double>(cur);
}

Date add_days(Date d, int days) { return year_month_day{sys_days{d} + std::chrono::days{days}}; }

int days_between(Date from, Date to) { return static_cast<int>((sys_days{to} - sys_days{from}).count()); }

}  // namespace nk
