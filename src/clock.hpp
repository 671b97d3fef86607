// Wall clock and local calendar, through the C library's time zone (TZ).
#pragma once

#include <cstdint>
#include <optional>

#include "data.hpp"

namespace nk {

// A local date-time without offset.
struct LocalDateTime {
  Date date;
  std::int32_t secs = 0;     // seconds since local midnight
  std::uint32_t nanos = 0;   // only the fallback of local_from_unix_secs carries a fraction
  bool operator==(const LocalDateTime&) const = default;
};

// The wall clock read together with a steady clock that counts time asleep and is never set (its
// origin is arbitrary). Only the shell reads them; the core takes them as arguments.
struct ClockReading {
  double wall = 0;
  double steady = 0;
  bool operator==(const ClockReading&) const = default;
};

// Wall-clock seconds since the Unix epoch; 0 when the clock reads earlier, never later than
// latest_storable_instant, and not a number when it cannot be read (the one way this program's
// clock readings report a failure).
double unix_now();

// The span of instants whose local date lies within the years the data file holds (-32767 to
// 32767) whatever the zone's offset: a day is kept spare at each end.
double earliest_storable_instant();
double latest_storable_instant();
// `t` brought within that span (NaN becomes 0), so that no date made from it is unreadable.
double storable_instant(double t);

// Local date-time of an instant, rounded down to a whole second; the current local date-time when
// the instant gives no representable date (that of the instant brought within the storable span
// when the wall clock cannot be read).
LocalDateTime local_from_unix_secs(double t);

// The local date-time of an instant with the offset that applied then.
DateTime local_date_time(double t);

// The instant of a DateTime, as double seconds since the epoch.
double instant_of(const DateTime&);
// Local calendar date of a DateTime (the instant shifted by its own offset).
Date date_of(const DateTime&);
// Seconds since midnight of the DateTime's own local day.
std::int32_t secs_of_day(const DateTime&);
// "%H:%M" of a DateTime in its own offset.
std::string hour_minute_text(const DateTime&);

// Seconds east of UTC that the local zone applied at a Unix second.
std::int32_t local_offset_at(std::int64_t unix_secs);

// The first Unix second after `t`, and no later than `until` (> t), at which the local date or the
// zone's offset changes: up to there the local clock counts seconds that pass, without a jump.
std::int64_t local_stretch_end(std::int64_t t, std::int64_t until);

// The first Unix second after `t` whose local date is later than t's: where t's local day ends,
// also when the zone skips the next day or sets its clock back over midnight (the day then ends at
// the second midnight). `t` is first brought within the storable span.
double local_day_end(double t);

// The first Unix second from which the local date is later than `d` for good, in the zone now in
// force: where d ends, also when the zone skips the next day or sets its clock back over midnight.
double local_date_end(Date d);

Date add_days(Date d, int days);
int days_between(Date from, Date to);  // to - from

}  // namespace nk
