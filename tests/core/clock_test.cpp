#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "clock.hpp"
#include "support.hpp"

namespace nk {
namespace {

using namespace std::chrono;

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

// Days of 23 and 25 hours: midnight to midnight across a daylight-saving change.
TEST(LocalMidnight, ShortAndLongDays) {
  test::ZoneGuard zone("America/New_York");
  const auto length = [](Date d) { return *local_midnight(add_days(d, 1)) - *local_midnight(d); };
  EXPECT_EQ(length(2024y / March / 10), 23 * 3600);
  EXPECT_EQ(length(2024y / November / 3), 25 * 3600);
  EXPECT_EQ(length(2024y / May / 1), 24 * 3600);
  EXPECT_EQ(*local_midnight(2024y / May / 1), 1714536000);
}

// Havana moves its clocks at midnight: one midnight does not exist, another occurs twice.
TEST(LocalMidnight, MissingAndRepeatedMidnights) {
  test::ZoneGuard zone("America/Havana");
  EXPECT_FALSE(local_midnight(2023y / March / 12));
  EXPECT_EQ(local_midnight(2023y / November / 5), 1699156800);  // the earlier of the two, at -04:00
  EXPECT_EQ(local_midnight(2023y / November / 6), 1699246800);
}

// Zones whose clocks spring forward at midnight: that day has no midnight, its neighbours do, and the
// day after begins 23 hours after the day before.
TEST(LocalMidnight, SkippedInOtherZones) {
  struct Case {
    const char* zone;
    Date date;
  };
  const Case cases[] = {{"America/Santiago", 2023y / September / 3},
                        {"Asia/Beirut", 2023y / March / 26},
                        {"Africa/Cairo", 2023y / April / 28}};
  for (const Case& c : cases) {
    test::ZoneGuard zone(c.zone);
    EXPECT_FALSE(local_midnight(c.date)) << c.zone;
    const auto before = local_midnight(add_days(c.date, -1)), after = local_midnight(add_days(c.date, 1));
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
