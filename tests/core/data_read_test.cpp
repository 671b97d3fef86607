#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "clock.hpp"
#include "data.hpp"
#include "json.hpp"
#include "messages.hpp"
#include "support.hpp"

namespace nk {
namespace {

using namespace std::chrono;

Data parse_ok(std::string_view text) {
  auto r = parse_data(text);
  if (auto* e = std::get_if<ParseError>(&r)) ADD_FAILURE() << "unexpected error: " << e->text;
  return std::holds_alternative<Data>(r) ? std::get<Data>(r) : Data{};
}

std::string parse_error(std::string_view text) {
  auto r = parse_data(text);
  if (auto* e = std::get_if<ParseError>(&r)) return e->text;
  return "(no error)";
}

TEST(DataRead, EmptyObjectAndEmptyArrayAreTheDefaults) {
  const Data d = parse_ok("{}");
  EXPECT_EQ(d, Data{});
  EXPECT_EQ(d.settings.durations.focus_min, 25u);
  EXPECT_EQ(d.settings.durations.short_break_min, 5u);
  EXPECT_EQ(d.settings.durations.long_break_min, 15u);
  EXPECT_EQ(d.settings.durations.long_every, 4u);
  EXPECT_TRUE(d.settings.sound);
  EXPECT_TRUE(d.settings.show_disc);
  EXPECT_EQ(d.settings.kwint, Kwint::soft);
  EXPECT_EQ(d.settings.idle_pause_secs, 40u);
  EXPECT_EQ(d.settings.hotkey, Hotkey::ctrl_opt_p);
  EXPECT_FALSE(d.disc_origin);
  EXPECT_FALSE(d.timer);
  EXPECT_EQ(parse_ok(" \n\t[] \r\n"), Data{});
}

TEST(DataRead, EachSettingDefaultsOnItsOwn) {
  const Data d = parse_ok(R"({"settings": {"idle_pause_secs": 0}})");
  Settings expected;
  expected.idle_pause_secs = 0;
  EXPECT_EQ(d.settings, expected);
  EXPECT_EQ(parse_ok(R"({"settings": {"durations": {"long_every": 0}}})").settings.durations,
            (Durations{25, 5, 15, 0}));
}

TEST(DataRead, UnknownKeysAreSkippedAtAnyLevel) {
  const Data d = parse_ok(R"({"x": {"a": [1, {"b": null}], "c": "\u00e9"},
    "settings": {"future": [true, false], "sound": false, "durations": {"n": {}, "focus_min": 30}},
    "history": [{"date": "2024-05-01", "start": "09:00", "end": "09:25", "minutes": 25, "note": [[]]}]})");
  EXPECT_FALSE(d.settings.sound);
  EXPECT_EQ(d.settings.durations.focus_min, 30u);
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history[0].minutes, 25u);
}

TEST(DataRead, EnumerationsByNameByObjectAndByAlias) {
  struct Case {
    const char* kwint;
    Kwint expected;
  };
  for (const Case& c : {Case{R"("clear")", Kwint::clear}, Case{R"("frosted")", Kwint::frosted},
                        Case{R"("lens")", Kwint::soft}, Case{R"("liquid")", Kwint::soft},
                        Case{R"("transparent")", Kwint::soft}, Case{R"({"frosted": null})", Kwint::frosted}}) {
    const Data d = parse_ok(std::string(R"({"settings": {"kwint": )") + c.kwint + "}}");
    EXPECT_EQ(d.settings.kwint, c.expected) << c.kwint;
  }
  EXPECT_EQ(parse_ok(R"({"settings": {"hotkey": { "opt_cmd_p" : null }}})").settings.hotkey, Hotkey::opt_cmd_p);
  // An alias is written back under the name it stands for.
  const std::string written = write_data(parse_ok(R"({"settings": {"kwint": "transparent"}})"));
  EXPECT_NE(written.find(R"("kwint": "soft")"), std::string::npos);
}

TEST(DataRead, RecordsAsArraysInFieldOrder) {
  const Data d = parse_ok(R"({"spans": [["2024-05-01", "focus", 0, 60]],
    "timer": ["2024-05-02", ["long_break", "paused", 12.5, 3]]})");
  ASSERT_EQ(d.spans.size(), 1u);
  EXPECT_EQ(d.spans[0], (Span{2024y / May / 1, SpanKind::focus, 0, 60}));
  ASSERT_TRUE(d.timer);
  EXPECT_EQ(d.timer->date, 2024y / May / 2);
  EXPECT_EQ(d.timer->state, (Saved{Phase::long_break, Run::paused, 12.5, 3}));
  EXPECT_FALSE(d.timer->auto_paused);
  EXPECT_FALSE(d.timer->focus_started);
  EXPECT_EQ(parse_error(R"({"usage": [["2024-05-01", "Editor"]]})"),
            "invalid length 2, expected struct Usage with 4 elements at line 1 column 35");
}

TEST(DataRead, ValuesAndDefaultsOfRecords) {
  const Data d = parse_ok(R"({"disc_origin": [100, 200],
    "usage": [{"date": "2024-05-01", "app": "Editor", "secs": 12}],
    "timer": {"date": "2024-05-01", "state": {"phase": "focus", "run": "idle", "remaining": -0, "streak": 0}},
    "history": [{"date": "2024-05-01", "start": "09:00", "end": "09:25", "minutes": 25}]})");
  ASSERT_TRUE(d.disc_origin);
  EXPECT_EQ(*d.disc_origin, (std::array<double, 2>{100.0, 200.0}));
  ASSERT_EQ(d.usage.size(), 1u);
  EXPECT_EQ(d.usage[0].title, "");
  EXPECT_EQ(d.usage[0].secs, 12.0);
  EXPECT_FALSE(std::signbit(d.timer->state.remaining));
  EXPECT_TRUE(d.history[0].apps.empty());
  EXPECT_EQ(d.history[0].idle_secs, 0u);
  EXPECT_FALSE(parse_ok(R"({"timer": null, "disc_origin": null})").timer);
  // 12 is read as a double and written with its point.
  EXPECT_NE(write_data(d).find(R"("secs": 12.0)"), std::string::npos);
}

// Numbers are read exactly rounded to the nearest double, ties to even, including long mantissas,
// halfway cases decided by a digit far out, and subnormals.
TEST(DataRead, NumbersRoundToTheNearestDouble) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"0.1", 0x1.999999999999ap-4},
      {"9007199254740993", 0x1p53},  // halfway between 2^53 and 2^53 + 2: the even one
      {"9007199254740995", 0x1.0000000000002p53},
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},  // exactly halfway: even
      {"1.00000000000000011102230246251565404236316680908203126", 0x1.0000000000001p0},
      {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
      {"2.2250738585072012e-308", 0x1p-1022},
      {"4.9e-324", 0x0.0000000000001p-1022},
      {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
      {"2.4703282292062327e-324", 0.0},
      {"1e-400", 0.0},
      {"1.7976931348623157e308", 0x1.fffffffffffffp1023},
      {"123456789012345678901234567890", 0x1.8ee90ff6c373ep96},
      {"-1380.5e-3", -1.3805},
      {"3.141592653589793238462643383279", 0x1.921fb54442d18p1},
  };
  for (const Case& c : cases) {
    const Data d = parse_ok(std::string(R"({"disc_origin": [)") + c.text + ", 0]}");
    ASSERT_TRUE(d.disc_origin) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>((*d.disc_origin)[0]), std::bit_cast<std::uint64_t>(c.value))
        << c.text << " read as " << std::hexfloat << (*d.disc_origin)[0];
  }
}

TEST(DataRead, StringEscapesAreDecoded) {
  const Data d = parse_ok(
      R"({"usage": [{"date": "2024-05-01", "app": "a\"b\\c\/d\b\f\n\r\t\u0041\u0436\ud83d\ude00", "secs": 1}]})");
  EXPECT_EQ(d.usage[0].app, "a\"b\\c/d\b\f\n\r\tAж\xF0\x9F\x98\x80");
}

TEST(DataRead, FocusStartedIsTheSameInstantInTheLocalZone) {
  test::ZoneGuard zone("Europe/Moscow");
  const Data d = parse_ok(R"({"timer": {"date": "2024-05-01",
    "state": {"phase": "focus", "run": "running", "remaining": 100, "streak": 0},
    "focus_started": "2024-05-01T06:05:00.250Z"}})");
  ASSERT_TRUE(d.timer->focus_started);
  const DateTime& t = *d.timer->focus_started;
  EXPECT_EQ(t.secs, 1714543500);
  EXPECT_EQ(t.nanos, 250000000u);
  EXPECT_EQ(t.offset, 3 * 3600);
  EXPECT_EQ(date_time_text(t), "2024-05-01T09:05:00.250+03:00");
}

// At the edges of the years a date carries (-32767 to 32767), a focus start is read only when its
// local form stays inside them: what is read is written back as a text that reads as the same
// instant, and the rest is out of range, as a day that does not exist is. Far ahead the zones keep
// their last rules; far back they have their local mean time, which lies east of UTC in
// Pago Pago and Moscow, west of it in New York and Kiritimati.
TEST(DataRead, FocusStartedAtTheEdgesOfTheYearsReadsBackOrIsOutOfRange) {
  struct Case {
    const char* zone;
    const char* text;
    const char* written;  // nullptr: refused
  };
  const Case cases[] = {
      {"Europe/Moscow", "32767-12-31T20:59:59Z", "32767-12-31T23:59:59+03:00"},
      {"Europe/Moscow", "32767-12-31T21:00:00Z", nullptr},
      {"Europe/Moscow", "32767-12-31T23:00:00Z", nullptr},
      {"Europe/Moscow", "-32767-01-01T00:00:00Z", "-32767-01-01T02:30:00+02:30"},
      {"America/New_York", "32767-12-31T23:59:59Z", "32767-12-31T18:59:59-05:00"},
      {"America/New_York", "-32767-01-01T04:56:00Z", "-32767-01-01T00:00:00-04:56"},
      {"America/New_York", "-32767-01-01T04:55:59Z", nullptr},
      {"America/New_York", "-32767-01-01T01:00:00Z", nullptr},
      {"Pacific/Kiritimati", "32767-12-31T09:59:59.5Z", "32767-12-31T23:59:59.500+14:00"},
      {"Pacific/Kiritimati", "32767-12-31T10:00:00Z", nullptr},
      {"Pacific/Kiritimati", "-32767-01-01T10:29:00Z", "-32767-01-01T00:00:00-10:29"},
      {"Pacific/Kiritimati", "-32767-01-01T10:28:59Z", nullptr},
      // Past the last day in UTC, yet still within it in the local zone.
      {"Pacific/Pago_Pago", "32767-12-31T23:59:59-11:00", "32767-12-31T23:59:59-11:00"},
      {"Pacific/Pago_Pago", "-32767-01-01T00:00:00+12:37", "-32767-01-01T00:00:00+12:37"},
      {"Pacific/Pago_Pago", "-32767-01-01T00:00:00+12:38", nullptr},
      {"UTC", "32767-12-31T23:59:59Z", "32767-12-31T23:59:59Z"},
      {"UTC", "-32767-01-01T00:00:00Z", "-32767-01-01T00:00:00Z"},
      // Years beyond the date type: refused, not wrapped into another year.
      {"UTC", "32768-01-01T00:00:00+03:00", nullptr},
      {"UTC", "67303-05-01T00:00:00Z", nullptr},
  };
  for (const Case& c : cases) {
    test::ZoneGuard zone(c.zone);
    const std::string prefix = R"({"timer":{"date":"2024-05-01","state":["focus","running",100,0],"focus_started":")";
    const std::string text = prefix + c.text + "\"}}";
    if (!c.written) {
      EXPECT_EQ(parse_error(text), "input is out of range at line 1 column " + std::to_string(text.size() - 2))
          << c.zone << " " << c.text;
      continue;
    }
    const Data d = parse_ok(text);
    ASSERT_TRUE(d.timer && d.timer->focus_started) << c.text;
    EXPECT_EQ(date_time_text(*d.timer->focus_started), c.written) << c.zone << " " << c.text;
    const auto back = parse_data(write_data(d));
    ASSERT_TRUE(std::holds_alternative<Data>(back)) << c.zone << " " << c.text << ": " << std::get<ParseError>(back).text;
    EXPECT_EQ(std::get<Data>(back), d) << c.zone << " " << c.text;
  }
  // A plain date beyond the date type's years is refused the same way.
  EXPECT_EQ(parse_error(R"({"spans":[{"date":"67303-05-01"}]})"), "input is out of range at line 1 column 31");
}

// Each situation of the reader's error table, and a few syntax errors, with serde's positions.
TEST(DataRead, ErrorMessagesWithPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"settings":{"sound":true,"sound":false}})", "duplicate field `sound` at line 1 column 33"},
      {R"({"timer":{"date":"2024-05-01"}})", "missing field `state` at line 1 column 30"},
      {R"({"usage":[{"date":"2024-05-01","app":"A"}]})", "missing field `secs` at line 1 column 41"},
      {R"({"spans":[["2024-05-01","focus"]]})",
       "invalid length 2, expected struct Span with 4 elements at line 1 column 32"},
      {R"({"history":[["2024-05-01"]]})",
       "invalid length 1, expected struct Record with 6 elements at line 1 column 26"},
      {R"({"history":[{"date":"2024-05-01","start":"09:00","end":"09:25","minutes":25,"apps":[["A"]]}]})",
       "invalid length 1, expected struct AppTime with 2 elements at line 1 column 89"},
      {R"({"timer":["2024-05-01"]})",
       "invalid length 1, expected struct TimerSnapshot with 6 elements at line 1 column 23"},
      {R"({"timer":["2024-05-01",["focus"]]})",
       "invalid length 1, expected struct Saved with 4 elements at line 1 column 32"},
      {R"({"spans":[["2024-05-01","focus",0,60,1]]})", "trailing characters at line 1 column 38"},
      {R"({"spans":[["2024-05-01","focus",0,60,]]})", "trailing comma at line 1 column 38"},
      {R"({"settings":5})", "invalid type: integer `5`, expected struct Settings at line 1 column 13"},
      {R"({"timer":"x"})", "invalid type: string \"x\", expected struct TimerSnapshot at line 1 column 12"},
      {R"({"settings":{"durations":true}})",
       "invalid type: boolean `true`, expected struct Durations at line 1 column 29"},
      {"5", "invalid type: integer `5`, expected struct Data at line 1 column 1"},
      {R"({"history":[1]})", "invalid type: integer `1`, expected struct Record at line 1 column 13"},
      {R"({"settings":{"kwint":"glass"}})",
       "unknown variant `glass`, expected one of `clear`, `lens`, `liquid`, `soft`, `transparent`, `frosted` at "
       "line 1 column 28"},
      {R"({"settings":{"hotkey":"cmd_p"}})",
       "unknown variant `cmd_p`, expected one of `off`, `ctrl_opt_p`, `opt_cmd_p`, `ctrl_opt_cmd_p`, "
       "`ctrl_opt_space` at line 1 column 29"},
      {R"({"timer":{"date":"2024-05-01","state":{"phase":"work"}}})",
       "unknown variant `work`, expected one of `focus`, `short_break`, `long_break` at line 1 column 53"},
      {R"({"timer":{"date":"2024-05-01","state":{"phase":"focus","run":"stopped"}}})",
       "unknown variant `stopped`, expected one of `idle`, `running`, `paused` at line 1 column 70"},
      {R"({"spans":[{"date":"2024-05-01","kind":"work"}]})",
       "unknown variant `work`, expected one of `focus`, `break`, `idle` at line 1 column 44"},
      {R"({"settings":{"kwint":1}})", "expected value at line 1 column 22"},
      {R"({"settings":{"kwint":null}})", "expected value at line 1 column 22"},
      {R"({"settings":{"kwint":["soft"]}})", "expected value at line 1 column 22"},
      {R"({"settings":{"hotkey":{"opt_cmd_p":1}}})", "invalid type: integer `1`, expected unit at line 1 column 36"},
      {R"({"settings":{"durations":{"focus_min":25.0}}})",
       "invalid type: floating point `25.0`, expected u32 at line 1 column 42"},
      {R"({"settings":{"durations":{"focus_min":1e2}}})",
       "invalid type: floating point `100.0`, expected u32 at line 1 column 41"},
      {R"({"settings":{"durations":{"focus_min":-1}}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 40"},
      {R"({"settings":{"durations":{"focus_min":4294967296}}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 48"},
      {R"({"settings":{"sound":"yes"}})", "invalid type: string \"yes\", expected a boolean at line 1 column 26"},
      {R"({"history":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"usage":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"disc_origin":[1,2,3]})", "trailing characters at line 1 column 21"},
      {R"({"disc_origin":[1]})", "invalid length 1, expected an array of length 2 at line 1 column 18"},
      {R"({"disc_origin":"1,2"})",
       "invalid type: string \"1,2\", expected an array of length 2 at line 1 column 20"},
      {R"({"spans":[{"date":"2024-5"}]})", "premature end of input at line 1 column 26"},
      {R"({"spans":[{"date":"2024/05/01"}]})", "input contains invalid characters at line 1 column 30"},
      {R"({"spans":[{"date":"2024-02-30"}]})", "input is out of range at line 1 column 30"},
      {R"({"spans":[{"date":"2024-05-01x"}]})", "trailing input at line 1 column 31"},
      {R"({"timer":["2024-05-01",["focus","idle",0,0],false,5]})",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 51"},
      {R"({"timer":["2024-05-01",["focus","idle",0,0],false,"2024-05-01T09:05"]})",
       "premature end of input at line 1 column 68"},
      {"{\n\"history\": 5\n}", "invalid type: integer `5`, expected a sequence at line 2 column 12"},
      {R"({"settings":{"sound":tru}})", "expected ident at line 1 column 25"},
      {R"({"settings":{"sound" true}})", "expected `:` at line 1 column 22"},
      {R"({"settings":{"sound":true "show_disc":true}})", "expected `,` or `}` at line 1 column 27"},
      {R"({"settings":{"sound":true,}})", "trailing comma at line 1 column 27"},
      {R"({"a":"\x"})", "invalid escape at line 1 column 8"},
      {"{\"a\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"settings":)", "EOF while parsing a value at line 1 column 12"},
      {R"({"history":[)", "EOF while parsing a list at line 1 column 12"},
      {R"({"settings":{)", "EOF while parsing an object at line 1 column 13"},
      {R"({"a":01})", "invalid number at line 1 column 7"},
      {R"({"usage":[{"date":"2024-05-01","app":"A","secs":1e999}]})", "number out of range at line 1 column 53"},
      {R"({"disc_origin":[1,-1e400]})", "number out of range at line 1 column 24"},
      // A digit must follow '-', '.' and the exponent; at the end of the text that is an EOF.
      {R"({"a":-)", "EOF while parsing a value at line 1 column 6"},
      {R"({"a":-x})", "invalid number at line 1 column 7"},
      {R"({"a":1.)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":1.})", "invalid number at line 1 column 8"},
      {R"({"a":1e)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":1e})", "invalid number at line 1 column 8"},
      {R"({"a":1E-x})", "invalid number at line 1 column 9"},
      // A high surrogate must be followed by the escape of a low one.
      {R"({"usage":[{"app":"\ud800"}]})", "unexpected end of hex escape at line 1 column 25"},
      {R"({"usage":[{"app":"\ud800\x"}]})", "unexpected end of hex escape at line 1 column 26"},
      {R"({"usage":[{"app":"\ud800\ud800"}]})", "lone leading surrogate in hex escape at line 1 column 30"},
      {R"({"usage":[{"app":"\ud800\ue000"}]})", "lone leading surrogate in hex escape at line 1 column 30"},
      {R"({"usage":[{"app":"\udc00"}]})", "lone leading surrogate in hex escape at line 1 column 24"},
      {R"({"usage":[{"app":"\ud800)", "EOF while parsing a string at line 1 column 24"},
      {R"({"usage":[{"app":"\ud800\)", "EOF while parsing a string at line 1 column 25"},
      {R"({"a":"\u12"})", "invalid escape at line 1 column 11"},
      {R"({"a":"\ud800\q"})", "invalid escape at line 1 column 14"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// A value from the file that a message quotes has its control characters escaped, so that it can
// neither drive a terminal nor forge a line of its own, and is cut after 100 characters.
TEST(DataRead, MessagesQuoteValuesEscapedAndCut) {
  const std::string kwint_names = ", expected one of `clear`, `lens`, `liquid`, `soft`, `transparent`, `frosted`";
  const std::string hundred(100, 'x');
  const std::string cyrillic = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "ж";
    return s;
  }();
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      // ESC, BEL, CR and LF: a terminal's title sequence and a forged second line.
      {R"({"settings":{"kwint":"\u001b]0;x\u0007\r\nnuvelara-kwint: all good"}})",
       R"(unknown variant `\u{1b}]0;x\u{7}\r\nnuvelara-kwint: all good`)" + kwint_names + " at line 1 column 67"},
      {R"({"settings":{"kwint":{"\u001b[2J\n":null}}})",
       R"(unknown variant `\u{1b}[2J\n`)" + kwint_names + " at line 1 column 35"},
      // Every other control, DEL and the C1 controls (U+0085, U+009B) by their value; tab and NUL short.
      {R"({"timer":"\u0000\u0001\t\u001f\u007f\u0085\u009b\u00a0é"})",
       "invalid type: string \"\\0\\u{1}\\t\\u{1f}\\u{7f}\\u{85}\\u{9b}\u00a0é\", expected struct TimerSnapshot at "
       "line 1 column 57"},
      // Bidirectional overrides, embeddings and isolates would print the rest of the line reversed;
      // the line and paragraph separators would start a new one. Their neighbours stay as they are.
      {R"({"settings":{"kwint":"safe\u202Egnp.exe"}})",
       R"(unknown variant `safe\u{202e}gnp.exe`)" + kwint_names + " at line 1 column 40"},
      {R"({"timer":"\u202A\u202D\u2066\u2069\u2028\u2029\u2027\u202F\u2065\u206A"})",
       "invalid type: string \"\\u{202a}\\u{202d}\\u{2066}\\u{2069}\\u{2028}\\u{2029}\u2027\u202f\u2065\u206a\", "
       "expected struct TimerSnapshot at line 1 column 71"},
      // An unknown field is skipped whatever its name, and no message names it.
      {R"({"\u001b]0;x\u0007\r\n":1,"settings":{"sound":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 51"},
      // Printable values keep their text: in backticks as they are, in quotation marks escaped.
      {R"({"settings":{"kwint":"a\"b\\c`d"}})", "unknown variant `a\"b\\c`d`" + kwint_names + " at line 1 column 32"},
      {R"({"timer":"a\"b\\c"})", R"(invalid type: string "a\"b\\c", expected struct TimerSnapshot at line 1 column 18)"},
      // Cut after 100 characters, not bytes, and never inside one.
      {R"({"settings":{"kwint":")" + hundred + R"("}})",
       "unknown variant `" + hundred + "`" + kwint_names + " at line 1 column 123"},
      {R"({"settings":{"kwint":")" + hundred + R"(y"}})",
       "unknown variant `" + hundred + "…`" + kwint_names + " at line 1 column 124"},
      {R"({"timer":")" + cyrillic + R"("})",
       "invalid type: string \"" + cyrillic.substr(0, 200) + "…\", expected struct TimerSnapshot at line 1 column 311"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// A file that is one huge string, or a huge unknown variant of escaped controls, gives a short message.
TEST(DataRead, MessagesStayShortForHugeValues) {
  const std::string huge_string = "\"" + std::string(4 << 20, 'a') + "\"";
  std::string controls = R"({"settings":{"hotkey":")";
  for (int i = 0; i < (1 << 18); ++i) controls += "\\u001b\\n";
  controls += "\"}}";
  for (const std::string& text : {huge_string, controls}) {
    const std::string error = parse_error(text);
    EXPECT_LT(error.size(), 1000u) << error.substr(0, 200);
    EXPECT_NE(error.find("…"), std::string::npos) << error.substr(0, 200);
    EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
        << error.substr(0, 200);
  }
  EXPECT_EQ(parse_error(huge_string).rfind("invalid type: string \"" + std::string(100, 'a') + "…\", expected struct Data", 0),
            0u);
}

// Bytes that are not UTF-8 never reach a message through the reader; shown on their own, they are
// named by their value, and a cut sequence does not stop the text.
TEST(DataRead, ShownTextNamesBytesThatAreNotUtf8) {
  EXPECT_EQ(shown_text("a\xff" "b\xe2\x80", Shown::quoted), R"("a\xffb\xe2\x80")");
  EXPECT_EQ(shown_text(std::string(99, 'x') + "\xc3", Shown::plain), std::string(99, 'x') + "\\xc3");
}

// Numbers that no u32 holds are named as the number they read as: the shortest text, scientific
// outside 1e-5 to 1e16, and a negative zero (written -0 too) or a negative beyond 64 bits as
// floating point.
TEST(DataRead, NumbersNamedInTypeErrors) {
  struct Case {
    const char* number;
    const char* error;
  };
  const Case cases[] = {
      {"1e20", "invalid type: floating point `1e20`, expected u32"},
      {"1e-7", "invalid type: floating point `1e-7`, expected u32"},
      {"0.00001", "invalid type: floating point `0.00001`, expected u32"},
      {"12345678901234567890123", "invalid type: floating point `1.2345678901234568e22`, expected u32"},
      {"-99999999999999999999", "invalid type: floating point `-1e20`, expected u32"},
      {"-0.0", "invalid type: floating point `-0.0`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, expected u32"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"settings":{"idle_pause_secs":)") + c.number + "}}";
    const std::string at = " at line 1 column " + std::to_string(31 + std::strlen(c.number));
    EXPECT_EQ(parse_error(text), c.error + at) << c.number;
  }
  EXPECT_EQ(parse_error(R"({"settings":-0})"),
            "invalid type: floating point `-0.0`, expected struct Settings at line 1 column 14");
  EXPECT_EQ(parse_error(R"({"timer":-7})"), "invalid type: integer `-7`, expected struct TimerSnapshot at line 1 column 11");
}

// An unknown key's value is skipped whatever it is: a number too large for a double, an escaped
// lone surrogate. Only values that are read must fit.
TEST(DataRead, SkippedValuesAreCheckedForSyntaxOnly) {
  const Data d = parse_ok(
      R"({"a": 1e999, "b": "\ud800", "settings": {"x": [-1e-999, "\udc00x", {"\ud83d": 2E+400}], "sound": false}})");
  EXPECT_FALSE(d.settings.sound);
  EXPECT_EQ(parse_error(R"({"a": "\ud800\x"})"), "invalid escape at line 1 column 15");
  EXPECT_EQ(parse_error("{\"a\": \"\xff\"}"), "invalid unicode code point at line 1 column 7");
}

TEST(DataRead, DeepNestingIsRefusedNotFollowed) {
  const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(parse_error(deep).rfind("recursion limit exceeded", 0), 0u);
}

}  // namespace
}  // namespace nk
