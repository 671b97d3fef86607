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

double unix_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return storable_instant(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

std::int32_t local_offset_at(std::int64_t unix_secs) {
  const auto t = static_cast<time_t>(unix_secs);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff);
}

Date date_of(const DateTime& dt) { return date_from_days(floor_div(dt.secs + dt.offset, 86400)); }

std::int32_t secs_of_day(const DateTime& dt) {
  const std::int64_t s = dt.secs + dt.offset;
  return static_cast<std::int32_t>(s - floor_div(s, 86400) * 86400);
}

std::string hour_minute_text(const DateTime& dt) {
  const std::int32_t s = secs_of_day(dt);
  const int h = s / 3600, m = s / 60 % 60;
  return {char('0' + h / 10), char('0' + h % 10), ':', char('0' + m / 10), char('0' + m % 10)};
}

DateTime now_local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // A clock past the years the data file holds stops at their end, as unix_now does.
  const auto latest = static_cast<std::int64_t>(latest_storable_instant());
  if (ts.tv_sec > latest) return DateTime{latest, 0, local_offset_at(latest)};
  return DateTime{ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec), local_offset_at(ts.tv_sec)};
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
    const DateTime now = now_local();
    return LocalDateTime{date_of(now), secs_of_day(now), now.nanos};
  }
  const DateTime dt{secs, 0, local_offset_at(secs)};
  return LocalDateTime{date_of(dt), secs_of_day(dt), 0};
}

std::optional<std::int64_t> local_midnight(Date d) {
  const std::int64_t utc_midnight = sys_days{d}.time_since_epoch().count() * 86400LL;
  // The offsets in force around that midnight; a transition near it shows as two different ones.
  std::optional<std::int64_t> best;
  for (std::int64_t probe : {utc_midnight - 86400, utc_midnight, utc_midnight + 86400}) {
    const std::int64_t candidate = utc_midnight - local_offset_at(probe);
    if (local_offset_at(candidate) + candidate != utc_midnight) continue;
    if (!best || candidate < *best) best = candidate;
  }
  return best;
}

Date add_days(Date d, int days) { return year_month_day{sys_days{d} + std::chrono::days{days}}; }

int days_between(Date from, Date to) { return static_cast<int>((sys_days{to} - sys_days{from}).count()); }

}  // namespace nk
