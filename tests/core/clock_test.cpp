#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>

#include "clock.hpp"
#include "libc_interpose.h"
#include "support.hpp"
#include "tick_support.hpp"

namespace {

// The wall clock the interposed clock_gettime gives while a test sets it; other clocks read true.
struct FakeWall {
  std::atomic<bool> set{false};
  bool fails = false;
  timespec reads{};
};
FakeWall fake_wall;

}  // namespace

extern "C" int nk_seam_clock(int clock, struct timespec* ts, int* result) {
  if (clock != CLOCK_REALTIME || !fake_wall.set.load()) return 0;
  if (fake_wall.fails) {
    // What a failed call leaves behind is not to be read.
    ts->tv_sec = 1714543500;
    ts->tv_nsec = 123;
    errno = EINVAL;
    *result = -1;
  } else {
    *ts = fake_wall.reads;
    *result = 0;
  }
  return 1;
}

namespace nk {
namespace {

using namespace std::chrono;

// Sets the wall clock that clock_gettime reads for one test.
class WallClockGuard {
 public:
  explicit WallClockGuard(timespec reads, bool fails = false) {
    fake_wall.reads = reads;
    fake_wall.fails = fails;
    fake_wall.set = true;
  }
  ~WallClockGuard() { fake_wall.set = false; }
  WallClockGuard(const WallClockGuard&) = delete;
  WallClockGuard& operator=(const WallClockGuard&) = delete;
};

// The wall clock as unix_now gives it: the epoch when it reads before it, the last storable second
// when it reads at or past it. A failed call is not read: unix_now says so with not a number, and
// nothing stands in for it, neither the epoch nor what the call left behind.
TEST(WallClock, ReadingsOutsideTheStorableSpanAndFailures) {
  const auto latest = static_cast<std::int64_t>(latest_storable_instant());
  struct Case {
    const char* what;
    timespec reads;
    bool fails;
    std::int64_t secs;
    std::uint32_t nanos;
  };
  const Case cases[] = {
      {"an ordinary reading", {1714543500, 250'000'000}, false, 1714543500, 250'000'000},
      {"past the years the file holds", {static_cast<time_t>(1e15), 5}, false, latest, 0},
      {"the largest second", {std::numeric_limits<time_t>::max(), 999'999'999}, false, latest, 0},
      {"within the last storable second", {static_cast<time_t>(latest), 500'000'000}, false, latest, 0},
      {"before the epoch", {-86400, 5}, false, 0, 0},
  };
  for (const char* zone : {"UTC", "Europe/Moscow", "Asia/Tokyo"}) {
    test::ZoneGuard guard{zone};
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + " in " + zone;
      WallClockGuard wall{c.reads, c.fails};
      EXPECT_EQ(unix_now(), static_cast<double>(c.secs) + c.nanos / 1e9) << what;
      // What the program writes of it reads back.
      EXPECT_TRUE(date_time_fits(local_date_time(unix_now()))) << what;
    }
    {
      WallClockGuard wall{{}, true};
      EXPECT_TRUE(std::isnan(unix_now())) << zone;
      // An instant without a date of its own, read with the clock failing, takes the nearest date
      // the file holds.
      EXPECT_EQ(local_from_unix_secs(-1e300).date, local_from_unix_secs(earliest_storable_instant()).date) << zone;
    }
    // At the end of the years the local date is the last the file holds, or the day before.
    WallClockGuard wall{{static_cast<time_t>(1e15), 0}};
    EXPECT_EQ(local_from_unix_secs(1e300).date,
              std::string(zone) == "UTC" ? year{32767} / December / 30 : year{32767} / December / 31)
        << zone;
  }
  // Put back, the clock reads true again.
  EXPECT_GT(unix_now(), 1.7e9);
}

// Where the local day of an instant ends: the first second of a later date, also where a zone moves
// its clock over midnight or skips a day.
TEST(LocalDayEnd, TheFirstSecondOfALaterDate) {
  using test::utc_instant;
  struct Case {
    const char* what;
    const char* zone;
    double t;
    double end;
  };
  const double latest = latest_storable_instant();
  const Case cases[] = {
      {"an ordinary day", "UTC", utc_instant(2024, 5, 1, 10, 0, 0.5), utc_instant(2024, 5, 2, 0, 0)},
      {"at midnight: the day it begins", "UTC", utc_instant(2024, 5, 2, 0, 0), utc_instant(2024, 5, 3, 0, 0)},
      {"a day of 23 hours", "America/New_York", utc_instant(2026, 3, 8, 6, 0), utc_instant(2026, 3, 9, 4, 0)},
      {"a day of 25 hours", "America/New_York", utc_instant(2026, 11, 1, 6, 30), utc_instant(2026, 11, 2, 5, 0)},
      // 12 March 2023 00:00 CST became 01:00 CDT (05:00 UTC).
      {"a midnight skipped", "America/Havana", utc_instant(2023, 3, 12, 4, 0), utc_instant(2023, 3, 12, 5, 0)},
      // 5 November 2023 01:00 CDT became 00:00 CST (05:00 UTC): the earlier midnight ends the day.
      {"a midnight twice", "America/Havana", utc_instant(2023, 11, 5, 3, 0), utc_instant(2023, 11, 5, 4, 0)},
      // 18 February 2018 00:00 -02 became 17 February 23:00 -03 (02:00 UTC): the date came back.
      {"the clock set back over midnight", "America/Sao_Paulo", utc_instant(2018, 2, 17, 14, 0),
       utc_instant(2018, 2, 18, 3, 0)},
      {"within the hour that came back", "America/Sao_Paulo", utc_instant(2018, 2, 18, 2, 30),
       utc_instant(2018, 2, 18, 3, 0)},
      // 29 December 2011 24:00 -10 was 31 December 00:00 +14 (10:00 UTC).
      {"a day skipped", "Pacific/Apia", utc_instant(2011, 12, 29, 22, 0), utc_instant(2011, 12, 30, 10, 0)},
      // The last day east of UTC ends past what the file holds, and nothing loops.
      {"the last day", "Asia/Tokyo", latest, latest + 1 + 15 * 3600},
      {"past the last day", "Asia/Tokyo", 1e300, latest + 1 + 15 * 3600},
  };
  for (const Case& c : cases) {
    test::ZoneGuard zone{c.zone};
    EXPECT_EQ(local_day_end(c.t), c.end) << c.what;
  }
}

TEST(LocalFromUnixSecs, InSeveralZones) {
  struct Case {
    const char* zone;
    double t;
    Date date;
    std::int32_t secs;
  };
  const Case cases[] = {
      {"UTC", 1714543500.9, 2024y / May / 1, 6 * 3600 + 5 * 60},
      {"Asia/Tokyo", 1714543500, 2024y / May / 1, 15 * 3600 + 5 * 60},
      {"America/New_York", 1714543500, 2024y / May / 1, 2 * 3600 + 5 * 60},
      {"America/New_York", -1.5, 1969y / December / 31, 19 * 3600 - 2},
      {"Asia/Kolkata", 0, 1970y / January / 1, 5 * 3600 + 30 * 60},
      {"UTC", std::nan(""), 1970y / January / 1, 0},
  };
  for (const Case& c : cases) {
    test::ZoneGuard zone(c.zone);
    const LocalDateTime l = local_from_unix_secs(c.t);
    EXPECT_EQ(l.date, c.date) << c.zone << " " << c.t;
    EXPECT_EQ(l.secs, c.secs) << c.zone << " " << c.t;
    EXPECT_EQ(l.nanos, 0u);
  }
}

TEST(LocalFromUnixSecs, OutOfRangeFallsBackToNow) {
  test::ZoneGuard zone("UTC");
  const Date today = local_from_unix_secs(unix_now()).date;
  EXPECT_EQ(local_from_unix_secs(1e300).date, today);
  EXPECT_EQ(local_from_unix_secs(-std::numeric_limits<double>::infinity()).date, today);
  // Beyond the calendar's years (-32767 to 32767), though well inside 64-bit seconds.
  for (double t : {1e12, 1.0335e12, -1.1e12, -1.097e12}) EXPECT_EQ(local_from_unix_secs(t).date, today) << t;
  // Near the ends, inside: the date itself.
  const auto secs_of = [](Date d) { return static_cast<double>(sys_days{d}.time_since_epoch().count()) * 86400; };
  EXPECT_EQ(local_from_unix_secs(secs_of(32767y / December / 30)).date, 32767y / December / 30);
  EXPECT_EQ(local_from_unix_secs(secs_of(year{-32767} / January / 2)).date, year{-32767} / January / 2);
}

// The helper that places test instants on days. Days of 23 and 25 hours: midnight to midnight
// across a daylight-saving change.
TEST(LocalMidnightTestHelper, ShortAndLongDays) {
  test::ZoneGuard zone("America/New_York");
  const auto length = [](Date d) { return *test::local_midnight(add_days(d, 1)) - *test::local_midnight(d); };
  EXPECT_EQ(length(2024y / March / 10), 23 * 3600);
  EXPECT_EQ(length(2024y / November / 3), 25 * 3600);
  EXPECT_EQ(length(2024y / May / 1), 24 * 3600);
  EXPECT_EQ(*test::local_midnight(2024y / May / 1), 1714536000);
}

// Havana moves its clocks at midnight: one midnight does not exist, another occurs twice.
TEST(LocalMidnightTestHelper, MissingAndRepeatedMidnights) {
  test::ZoneGuard zone("America/Havana");
  EXPECT_FALSE(test::local_midnight(2023y / March / 12));
  EXPECT_EQ(test::local_midnight(2023y / November / 5), 1699156800);  // the earlier of the two, at -04:00
  EXPECT_EQ(test::local_midnight(2023y / November / 6), 1699246800);
}

// Zones whose clocks spring forward at midnight: that day has no midnight, its neighbours do, and the
// day after begins 23 hours after the day before.
TEST(LocalMidnightTestHelper, SkippedInOtherZones) {
  struct Case {
    const char* zone;
    Date date;
  };
  const Case cases[] = {{"America/Santiago", 2023y / September / 3},
                        {"Asia/Beirut", 2023y / March / 26},
                        {"Africa/Cairo", 2023y / April / 28}};
  for (const Case& c : cases) {
    test::ZoneGuard zone(c.zone);
    EXPECT_FALSE(test::local_midnight(c.date)) << c.zone;
    const auto before = test::local_midnight(add_days(c.date, -1)), after = test::local_midnight(add_days(c.date, 1));
    ASSERT_TRUE(before && after) << c.zone;
    EXPECT_EQ(*after - *before, 47 * 3600) << c.zone;
  }
}

TEST(LocalDateTime, CarriesTheOffsetOfItsInstant) {
  test::ZoneGuard zone("Europe/Berlin");
  const DateTime winter = local_date_time(1704067200.5);  // 2024-01-01 00:00:00.5 UTC
  EXPECT_EQ(winter.offset, 3600);
  EXPECT_EQ(winter.nanos, 500000000u);
  EXPECT_EQ(date_time_text(winter), "2024-01-01T01:00:00.500+01:00");
  const DateTime summer = local_date_time(1719792000);  // 2024-07-01 00:00 UTC
  EXPECT_EQ(hour_minute_text(summer), "02:00");
  EXPECT_EQ(date_of(summer), 2024y / July / 1);
}

TEST(Days, ArithmeticAcrossMonthsAndYears) {
  EXPECT_EQ(add_days(2024y / March / 1, -1), 2024y / February / 29);
  EXPECT_EQ(add_days(2023y / December / 31, 1), 2024y / January / 1);
  EXPECT_EQ(days_between(2024y / January / 1, 2024y / May / 1), 121);
}

}  // namespace
}  // namespace nk
