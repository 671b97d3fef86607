/*
 * Tests the data file writer against its reader: the example data must write to the fixture byte
 * for byte and parse back equal. Doubles must get the shortest text that reads back, checked case
 * by case and against std::to_chars. Text is escaped, and date-times carry a fraction only when it
 * is not zero, with the offset cut to whole minutes. Generated data must survive write_data then
 * parse_data unchanged. Tests that call local_offset_at first pin the time zone with ZoneGuard,
 * since the offset depends on it.
 */
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include "clock.hpp"
#include "data.hpp"
#include "json.hpp"
#include "support.hpp"

namespace nk {
namespace {

using namespace std::chrono;

// One entry in each list and a running timer; the non-finite test below overwrites
// history[0].apps[0], usage[0] and the timer, so those must stay present here.
Data example() {
  Data d;
  d.disc_origin = std::array<double, 2>{1272, 732};
  d.history.push_back({2024y / May / 1, "09:00", "09:25", 25, {{"Editor", 1380}}, 45});
  d.usage.push_back({2024y / May / 1, "Editor", "notes", 1380});
  d.spans.push_back({2024y / May / 1, SpanKind::focus, 32400, 33900});
  d.timer = TimerSnapshot{2024y / May / 1, {Phase::short_break, Run::running, 212.5, 1}, false, {}, {}, 0};
  return d;
}

TEST(DataWrite, ExampleFileByteForByte) {
  const std::string expected = test::read_file(NK_FIXTURES "/example_data.json");
  ASSERT_FALSE(expected.empty());
  // Both directions: the writer reproduces the fixture, and the reader turns the fixture back into
  // this same value.
  EXPECT_EQ(write_data(example()), expected);
  EXPECT_EQ(std::get<Data>(parse_data(expected)), example());
}

TEST(DataWrite, DefaultsWriteEmptyListsAndNulls) {
  const std::string text = write_data(Data{});
  EXPECT_NE(text.find("\"disc_origin\": null,\n  \"history\": [],\n  \"usage\": [],\n  \"spans\": [],\n  \"timer\": null\n}"),
            std::string::npos);
  // The text ends at the closing brace, with no newline after it.
  EXPECT_NE(text.back(), '\n');
}

TEST(DataWrite, ShortestDoubles) {
  struct Case {
    double value;
    const char* text;
  };
  // Zero and magnitudes from 1e-5 up to below 1e16 are written in fixed notation, the rest in
  // scientific with no zero padding in the exponent: 0.00001 stays fixed, 0.000001 becomes "1e-6",
  // 1e16 becomes "1e+16". Whole values get ".0" and NaN is written as null. In the last case the
  // spacing near 2^49 is 0.125, so "…312.2" already reads back as …312.25.
  const Case cases[] = {
      {25, "25.0"},       {1500.5, "1500.5"},  {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
      {1e16, "1e+16"},    {2.5e-7, "2.5e-7"},  {0.0, "0.0"},       {-0.0, "-0.0"},       {212.5, "212.5"},
      {9999999999999998.0, "9999999999999998.0"}, {1.2345e20, "1.2345e+20"}, {-3.5, "-3.5"}, {0.1, "0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      // Large values with a few decimals, where value * 10^k no longer holds an exact integer.
      {1e14 + 0.25, "100000000000000.25"}, {999999999999999.5, "999999999999999.5"},
      {51897496393643.375, "51897496393643.375"}, {-562949953421312.25, "-562949953421312.2"},
  };
  for (const Case& c : cases) {
    std::string out;
    json::write_double(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

// The shortest text that reads back, as the standard library finds it, over values of every size and
// over values with one to three decimals.
TEST(DataWrite, ShortestDoublesAgreeWithTheStandardLibrary) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 400000; ++i) {
    // A random 53-bit integer, exact in a double, scaled by 2^-110 through 2^29, so the values
    // span both notations.
    double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 110);
    // On odd rounds the value is rounded to whole thousandths and then divided by 1, 10, 100 or
    // 1000.
    if (i % 2) v = std::round(v * 1000) / static_cast<double>(std::array{1, 10, 100, 1000}[rng() % 4]);
    if (i % 3 == 0) v = -v;
    const double mag = std::fabs(v);
    char buf[400];
    // The same notation rule as write_double; to_chars with no precision gives the shortest text
    // that reads back.
    const auto format = mag == 0 || (mag >= 1e-5 && mag < 1e16) ? std::chars_format::fixed : std::chars_format::scientific;
    std::string expected(buf, std::to_chars(buf, buf + sizeof buf, v, format).ptr);
    // to_chars writes 25 as "25"; the writer marks a double with ".0".
    if (format == std::chars_format::fixed && expected.find('.') == std::string::npos) expected += ".0";
    if (const std::size_t e = expected.find('e'); e != std::string::npos) {
      // to_chars pads the exponent to two digits, as in "1e-06"; e + 2 skips the 'e' and its sign,
      // and leading zeros go while one digit remains, giving "1e-6".
      const std::size_t digits = e + 2;
      while (expected[digits] == '0' && digits + 1 < expected.size()) expected.erase(digits, 1);
    }
    std::string out;
    json::write_double(out, v);
    // hexfloat shows the exact failing value.
    ASSERT_EQ(out, expected) << std::hexfloat << v;
  }
}

TEST(DataWrite, TextEscapes) {
  std::string out;
  json::write_string(out, "tab\there \"q\" back\\slash \x01\x1f\b\f\n\r Кириллица \x7f");
  EXPECT_EQ(out, R"("tab\there \"q\" back\\slash \u0001\u001f\b\f\n\r Кириллица )" "\x7f\"");
}

TEST(DataWrite, DateTimeFractionOnlyWhenNotZero) {
  struct Case {
    DateTime t;
    const char* text;
  };
  // The fraction takes three, six or nine digits, the fewest that hold the nanoseconds: 250000000
  // gives ".250", 250000 gives ".000250", 7 gives ".000000007". A zero offset is written "Z".
  const Case cases[] = {
      {{1714543500, 0, 3 * 3600}, "2024-05-01T09:05:00+03:00"},
      {{1714543500, 250000000, 3 * 3600}, "2024-05-01T09:05:00.250+03:00"},
      {{1714543500, 250000, 0}, "2024-05-01T06:05:00.000250Z"},
      {{1714543500, 7, -(5 * 3600 + 30 * 60)}, "2024-05-01T00:35:00.000000007-05:30"},
      // Offsets with seconds, as zones had them before about 1920: the text is in the offset cut
      // to whole minutes, and still names the same instant.
      {{-2208988800, 0, 19 * 60 + 32}, "1900-01-01T00:19:00+00:19"},
      {{-2208988800, 0, -(25 * 60 + 21)}, "1899-12-31T23:35:00-00:25"},
      {{-2208988800, 0, 17}, "1900-01-01T00:00:00Z"},
  };
  // With an offset of 17 seconds the minute-cut offset is zero, so the text shows UTC and "Z".
  for (const Case& c : cases) EXPECT_EQ(date_time_text(c.t), c.text);
}

// A focus start in a zone whose offset then had seconds reads back as the same instant.
TEST(DataWrite, FocusStartedWithSecondsInItsOffsetReadsBackTheSame) {
  struct Case {
    const char* zone;
    std::int64_t secs;
  };
  const Case cases[] = {{"Europe/Amsterdam", -2208988800}, {"Europe/Dublin", -2208988800}, {"Africa/Monrovia", 0}};
  for (const Case& c : cases) {
    test::ZoneGuard zone(c.zone);
    Data d;
    d.timer = TimerSnapshot{2024y / May / 1, {}, false, DateTime{c.secs, 0, local_offset_at(c.secs)}, {}, 0};
    // Guards that the zone really gives an offset with seconds at this instant, so the round trip
    // below tests what it means to.
    ASSERT_NE(d.timer->focus_started->offset % 60, 0) << c.zone;
    const auto back = parse_data(write_data(d));
    ASSERT_TRUE(std::holds_alternative<Data>(back)) << std::get<ParseError>(back).text;
    // The text carries only the minute-cut offset, so this passes only if reading gives back a
    // value equal to the one held.
    EXPECT_EQ(std::get<Data>(back).timer->focus_started, d.timer->focus_started) << c.zone;
  }
}

// A date-time is written in its offset cut to whole minutes; it fits when the date so written lies
// within the years a date carries; the reader refuses the rest.
TEST(DataWrite, DateTimeFitsWhereItsWrittenDateDoes) {
  // The first second of -32767-01-01 and the last second of 32767-12-31, in Unix seconds; 86399
  // reaches 23:59:59.
  const std::int64_t first = sys_days{year{-32767} / January / 1}.time_since_epoch().count() * 86400LL;
  const std::int64_t last = sys_days{year{32767} / December / 31}.time_since_epoch().count() * 86400LL + 86399;
  struct Case {
    DateTime t;
    bool fits;
  };
  // With +03:00, last - 3h is written as 23:59:59 on the last day, and one second later falls on
  // the day after. The int64 extremes must be refused rather than overflow when the offset is
  // added.
  const Case cases[] = {
      {{first, 0, 0}, true},
      {{first - 1, 999999999, 0}, false},
      {{last, 999999999, 0}, true},
      {{last + 1, 0, 0}, false},
      {{last - 3 * 3600, 0, 3 * 3600}, true},
      {{last - 3 * 3600 + 1, 0, 3 * 3600}, false},
      {{first + 5 * 3600, 0, -5 * 3600}, true},
      {{first + 5 * 3600 - 1, 0, -5 * 3600}, false},
      // +00:19:32 is written as +00:19: 12 seconds into the first day by the whole offset, yet
      // written 20 seconds before it.
      {{first - 1160, 0, 1172}, false},
      {{first - 1140, 0, 1172}, true},
      {{std::numeric_limits<std::int64_t>::max(), 0, 14 * 3600}, false},
      {{std::numeric_limits<std::int64_t>::min(), 0, -12 * 3600}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date_time_fits(c.t), c.fits) << c.t.secs << " " << c.t.offset;
    if (!c.fits) continue;
    // Each case that fits stands on the first or the last day, written without wrapping.
    const std::string text = date_time_text(c.t);
    EXPECT_TRUE(text.starts_with("-32767-01-01T") || text.starts_with("32767-12-31T")) << text;
  }
}

// Keeps the low 32 bits of the 64-bit draw.
std::uint32_t rng32(std::mt19937_64& rng) { return static_cast<std::uint32_t>(rng()); }

// Any value the program can hold is written so that reading it back gives the same value.
TEST(DataWrite, RoundTripOverGeneratedData) {
  test::ZoneGuard zone("America/New_York");
  std::mt19937_64 rng(20261216);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The pieces cover multibyte and 4-byte UTF-8, a quote, a backslash, control bytes and JSON
  // punctuation; text() joins zero to seven of them.
  const std::string pieces[] = {"a", "Б", "\"", "\\", "\t", "\n", "\x01", " ", "😀", "</", "{", "Z"};
  auto text = [&] {
    std::string s;
    for (int i = pick(8); i > 0; --i) s += pieces[pick(12)];
    return s;
  };
  // Integers, values of wide range, negatives, both signed zeros, and tenths up to 8640.0.
  auto dbl = [&]() -> double {
    switch (pick(5)) {
      case 0: return pick(100000);
      case 1: return std::ldexp(static_cast<double>(rng() >> 11), pick(120) - 90);
      case 2: return -std::ldexp(static_cast<double>(rng() >> 11), pick(60) - 60);
      case 3: return pick(2) ? 0.0 : -0.0;
      default: return pick(86400) / 10.0;
    }
  };
  // A day from 1970-01-01 up to 39999 days later.
  auto date = [&] { return year_month_day{sys_days{days{pick(40000)}}}; };
  auto apps = [&] {
    std::vector<AppTime> v(static_cast<std::size_t>(pick(4)));
    for (auto& a : v) a = {text(), dbl()};
    return v;
  };
  for (int round = 0; round < 200; ++round) {
    Data d;
    d.settings = {{rng32(rng), rng32(rng), rng32(rng), rng32(rng)}, pick(2) == 1, pick(2) == 1,
                  static_cast<Kwint>(pick(3)), rng32(rng), static_cast<Hotkey>(pick(5))};
    if (pick(2)) d.disc_origin = std::array<double, 2>{dbl(), dbl()};
    for (int i = pick(5); i > 0; --i)
      d.history.push_back({date(), text(), text(), rng32(rng), apps(), rng32(rng)});
    for (int i = pick(5); i > 0; --i) d.usage.push_back({date(), text(), text(), dbl()});
    for (int i = pick(5); i > 0; --i)
      d.spans.push_back({date(), static_cast<SpanKind>(pick(3)), rng32(rng), rng32(rng)});
    if (pick(3)) {
      TimerSnapshot t{date(), {static_cast<Phase>(pick(3)), static_cast<nk::Run>(pick(3)), dbl(), rng32(rng)},
                      pick(2) == 1, {}, apps(), dbl()};
      if (pick(2)) {
        // Instants from 2001 to 2033 in New York, so offsets from both sides of daylight saving,
        // with every fraction width.
        const std::int64_t secs = 1000000000 + pick(1000000000);
        const std::uint32_t nanos[] = {0, 500000000, 123000, 7};
        t.focus_started = DateTime{secs, nanos[pick(4)], local_offset_at(secs)};
      }
      d.timer = t;
    }
    const std::string written = write_data(d);
    auto back = parse_data(written);
    ASSERT_TRUE(std::holds_alternative<Data>(back)) << std::get<ParseError>(back).text << "\n" << written;
    ASSERT_EQ(std::get<Data>(back), d) << written;
    // Writing what was read gives the same bytes again, so the written form is stable.
    EXPECT_EQ(write_data(std::get<Data>(back)), written);
  }
}

// A non-finite double would be written as null and make the whole file unreadable.
TEST(DataWrite, NonFiniteDoublesNeverMakeTheFileUnreadable) {
  // NaN and both infinities are written into every double field the data has.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    Data d = example();
    d.disc_origin = std::array<double, 2>{v, v};
    d.history[0].apps[0].secs = v;
    d.usage[0].secs = v;
    d.timer->state.remaining = v;
    d.timer->session_idle_secs = v;
    d.timer->session_apps.push_back({"A", v});
    auto back = parse_data(write_data(d));
    ASSERT_TRUE(std::holds_alternative<Data>(back)) << std::get<ParseError>(back).text;
    // Only usage[0].secs is checked; it reads back as 0.0.
    EXPECT_EQ(std::get<Data>(back).usage[0].secs, 0.0);
  }
}

}  // namespace
}  // namespace nk
