#include "json.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include <fast_float/fast_float.h>

#include "messages.hpp"
#include "utf8.hpp"

namespace nk::json {

namespace {

// Bytes that a string can hold as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

}  // namespace

void write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the stretch that needs no escaping
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || kPlain[c]) continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

namespace {

// Values with few decimals (seconds such as 1380.0 or 212.5) without the general algorithm: the
// decimal m / 10^k with the fewest decimals k that divides back to exactly the value is the
// shortest text, since the division of two exact doubles rounds correctly. m must stay far below
// 2^53: there the product value * 10^k is off by at most 1/8, so m is the nearest integer and no
// other k-decimal text reads back as the value; above, m could be a neighbour (…0.256 for …0.25).
bool write_few_decimals(std::string& out, double value) {
  static constexpr double scale[] = {1, 10, 100, 1000};
  static constexpr double kExactBelow = 1125899906842624.0;  // 2^50
  const double mag = std::fabs(value);
  if (!(mag >= 1e-3 && mag < 1e15)) return false;
  for (int k = 0; k < 4; ++k) {
    const double m = std::round(mag * scale[k]);
    if (m >= kExactBelow) return false;
    if (m / scale[k] != mag) continue;
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(m)).ptr;
    std::size_t digits = static_cast<std::size_t>(end - buf);
    if (value < 0) out += '-';
    if (k == 0) {
      out.append(buf, digits);
      out += ".0";
      return true;
    }
    const std::size_t kk = static_cast<std::size_t>(k);
    if (digits <= kk) {
      out += "0.";
      out.append(kk - digits, '0');
      out.append(buf, digits);
    } else {
      out.append(buf, digits - kk);
      out += '.';
      out.append(buf + digits - kk, kk);
    }
    return true;
  }
  return false;
}

}  // namespace

void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (write_few_decimals(out, value)) return;
  char buf[64];
  const double mag = std::fabs(value);
  if (value == 0 || (mag >= 1e-5 && mag < 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, end);
    if (!std::memchr(buf, '.', static_cast<std::size_t>(end - buf))) out += ".0";
    return;
  }
  // Scientific: the C++ form is "2.5e-07"; ours drops the exponent's leading zeros.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<std::size_t>(end - buf)));
  out.append(buf, e + 2);  // mantissa, 'e' and the sign
  char* digits = e + 2;
  while (digits + 1 < end && *digits == '0') ++digits;
  out.append(digits, end);
}

void write_uint(std::string& out, unsigned long long value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

}  // namespace nk::json

namespace nk::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }



int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s (which starts with a byte >= 0x80), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  char32_t cp;
  return nk::utf8_sequence(s, i, cp);
}

// A double as error messages show it: the shortest text, plain decimal from 1e-5 up to 1e16 with at
// least one digit after the point, else scientific with no sign on a positive exponent ("1e20").
std::string float_text(double v) {
  std::string s;
  write_double(s, v);
  if (const std::size_t e = s.find("e+"); e != std::string::npos) s.erase(e + 1, 1);
  return s;
}

}  // namespace

std::string position_text(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  std::size_t line = 1, line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (text[k] == '\n') ++line, line_start = k + 1;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

int Reader::skip_white() {
  const char* p = text_.data();
  const std::size_t n = text_.size();
  std::size_t i = i_;
  while (i < n) {
    const char c = p[i];
    if (c == ' ') {
      // Indentation comes in runs of spaces: step over up to eight at once.
      if constexpr (std::endian::native == std::endian::little) {
        if (i + 8 <= n) {
          std::uint64_t word;
          std::memcpy(&word, p + i, 8);
          const std::uint64_t other = word ^ 0x2020202020202020ULL;
          i += other ? static_cast<std::size_t>(std::countr_zero(other) >> 3) : 8;
          continue;
        }
      }
      ++i;
    } else if (c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else {
      i_ = i;
      return static_cast<unsigned char>(c);
    }
  }
  i_ = i;
  return -1;
}

void Reader::fail(std::string message) const { throw ReadError{std::move(message), i_}; }

void Reader::fail_ahead(std::string message) const {
  throw ReadError{std::move(message), std::min(text_.size(), i_ + 1)};
}

void Reader::enter() {
  if (--depth_left_ == 0) fail_ahead("recursion limit exceeded");
}

void Reader::literal(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[i_++] != expected) fail("expected ident");
  }
}

std::uint32_t Reader::hex_escape() {
  if (i_ + 4 > text_.size()) {
    i_ = text_.size();
    fail("EOF while parsing a string");
  }
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(text_[i_++]);
    if (h < 0) fail("invalid escape");
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  return v;
}

// A skipped string is checked for syntax only: an escaped lone surrogate is still a JSON string.
void Reader::skip_string() {
  ++i_;  // opening quote
  while (true) {
    while (i_ < text_.size() && kPlain[static_cast<unsigned char>(text_[i_])]) ++i_;
    if (i_ >= text_.size()) fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[i_]);
    if (c == '"') {
      ++i_;
      return;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(text_, i_);
      if (!n) fail("invalid unicode code point");
      i_ += n;
      continue;
    }
    ++i_;
    if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (i_ >= text_.size()) fail("EOF while parsing a string");
    switch (text_[i_++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u': hex_escape(); break;
      default: fail("invalid escape");
    }
  }
}

std::string_view Reader::string_token() {
  ++i_;  // opening quote
  const std::size_t start = i_;
  // Fast path: no escapes.
  while (i_ < text_.size()) {
    std::size_t i = i_;
    while (i < text_.size() && kPlain[static_cast<unsigned char>(text_[i])]) ++i;
    i_ = i;
    if (i_ >= text_.size()) break;
    const auto c = static_cast<unsigned char>(text_[i_]);
    if (c == '"') return text_.substr(start, i_++ - start);
    if (c == '\\' || c < 0x20) break;
    const std::size_t n = utf8_sequence(text_, i_);
    if (!n) fail("invalid unicode code point");
    i_ += n;
  }
  scratch_.assign(text_.substr(start, i_ - start));
  while (true) {
    if (i_ >= text_.size()) fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[i_]);
    if (c == '"') {
      ++i_;
      return scratch_;
    }
    if (c < 0x20) {
      ++i_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence(text_, i_);
      if (!n) fail("invalid unicode code point");
      scratch_.append(text_.substr(i_, n));
      i_ += n;
      continue;
    }
    if (c != '\\') {
      scratch_ += static_cast<char>(c);
      ++i_;
      continue;
    }
    ++i_;
    if (i_ >= text_.size()) fail("EOF while parsing a string");
    const char e = text_[i_++];
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        std::uint32_t cp = hex_escape();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // The byte that is not the expected "\\u" is taken before the error is reported.
          for (char expected : {'\\', 'u'}) {
            if (i_ >= text_.size()) fail("EOF while parsing a string");
            if (text_[i_++] != expected) fail("unexpected end of hex escape");
          }
          const std::uint32_t low = hex_escape();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default: fail("invalid escape");
    }
  }
}

// After '-', '.', or the exponent's 'e' and sign, a digit must follow: at the end of the text that is
// "EOF while parsing a value"; another byte is "invalid number", reported after the byte ('-', 'e') or
// at it ('.').
Reader::Number Reader::number_token() {
  Number n;
  const std::size_t start = i_;
  auto digit_at = [this](std::size_t k) { return k < text_.size() && is_digit(text_[k]); };
  auto need_digit_taken = [&] {
    if (i_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[i_])) {
      ++i_;
      fail("invalid number");
    }
  };
  if (text_[i_] == '-') {
    n.negative = true, ++i_;
    need_digit_taken();
  }
  if (text_[i_] == '0') {
    ++i_;
    if (digit_at(i_)) fail_ahead("invalid number");
  } else {
    while (digit_at(i_)) ++i_;
  }
  if (i_ < text_.size() && text_[i_] == '.') {
    ++i_;
    if (!digit_at(i_)) fail_ahead(i_ >= text_.size() ? "EOF while parsing a value" : "invalid number");
    while (digit_at(i_)) ++i_;
    n.is_float = true;
  }
  if (i_ < text_.size() && (text_[i_] == 'e' || text_[i_] == 'E')) {
    ++i_;
    if (i_ < text_.size() && (text_[i_] == '+' || text_[i_] == '-')) ++i_;
    need_digit_taken();
    while (digit_at(i_)) ++i_;
    n.is_float = true;
  }
  n.token = text_.substr(start, i_ - start);
  return n;
}

namespace {

// Exact powers of ten that a double holds.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain decimal of at most 15 digits is an exact integer over an exact power of ten, and one
// division of exact values rounds correctly.
std::optional<double> simple_decimal(std::string_view token) {
  std::size_t i = token[0] == '-' ? 1 : 0;
  std::uint64_t mantissa = 0;
  int digits = 0, fraction = -1;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c == '.') {
      fraction = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++digits > 15) return std::nullopt;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    if (fraction >= 0) ++fraction;
  }
  const double v = static_cast<double>(mantissa) / kPow10[fraction > 0 ? fraction : 0];
  return token[0] == '-' ? -v : v;
}

// The magnitude of an integer token, its sign left out; false beyond 64 bits.
bool integer_magnitude(std::string_view token, bool negative, std::uint64_t& mag) {
  const std::string_view digits = token.substr(negative ? 1 : 0);
  return std::from_chars(digits.data(), digits.data() + digits.size(), mag).ec == std::errc{};
}

// The number as a double, or nothing when it is too large for one. fast_float rounds exactly, as
// the standard's from_chars would, and exists where a standard library lacks the floating-point
// overload; it gives infinity for a number beyond the range and zero below it.
std::optional<double> to_double(std::string_view token) {
  if (auto v = simple_decimal(token)) return v;
  double v = 0;
  fast_float::from_chars(token.data(), token.data() + token.size(), v);
  if (std::isinf(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string Reader::describe_number(const Number& n) {
  if (!n.is_float) {
    std::uint64_t mag = 0;
    // A negative zero, and a negative beyond the signed 64-bit range, count as floating point.
    if (integer_magnitude(n.token, n.negative, mag) && (!n.negative || (mag != 0 && mag <= (1ULL << 63))))
      return (n.negative ? "integer `-" : "integer `") + std::to_string(mag) + "`";
  }
  const auto v = to_double(n.token);
  if (!v) fail("number out of range");
  return "floating point `" + float_text(*v) + "`";
}

void Reader::invalid_type(std::string_view expected) {
  std::string what;
  switch (peek()) {
    case 'n': ++i_; literal("ull"); what = "null"; break;
    case 't': ++i_; literal("rue"); what = "boolean `true`"; break;
    case 'f': ++i_; literal("alse"); what = "boolean `false`"; break;
    case '"': what = "string " + shown_text(string_token(), Shown::quoted); break;
    case '[': what = "sequence"; break;
    case '{': what = "map"; break;
    case -1: fail_ahead("EOF while parsing a value");
    default:
      if (peek() == '-' || is_digit(peek())) {
        what = describe_number(number_token());
      } else {
        fail_ahead("expected value");
      }
  }
  fail("invalid type: " + what + ", expected " + std::string(expected));
}

void Reader::skip_value() {
  switch (peek()) {
    case -1: fail_ahead("EOF while parsing a value");
    case 'n': ++i_; literal("ull"); return;
    case 't': ++i_; literal("rue"); return;
    case 'f': ++i_; literal("alse"); return;
    case '"': skip_string(); return;
    case '[': {
      enter();
      ++i_;
      bool first = true;
      while (next_element(first)) skip_value();
      end_array();
      leave();
      return;
    }
    case '{': {
      enter();
      ++i_;
      bool first = true;
      while (next_member(first)) {
        skip_string();
        colon();
        skip_value();
      }
      ++i_;
      leave();
      return;
    }
    default:
      // Skipped whatever its size: only a number that is read must fit a double.
      if (peek() == '-' || is_digit(peek())) {
        number_token();
        return;
      }
      fail_ahead("expected value");
  }
}

bool Reader::next_member(bool& first) {
  int c = peek();
  if (c == '}') return false;
  if (!first) {
    if (c == ',') {
      ++i_;
      c = peek();
    } else if (c == -1) {
      fail_ahead("EOF while parsing an object");
    } else {
      fail_ahead("expected `,` or `}`");
    }
  } else if (c == -1) {
    fail_ahead("EOF while parsing an object");
  }
  first = false;
  if (c == '"') return true;
  if (c == '}') fail_ahead("trailing comma");
  if (c == -1) fail_ahead("EOF while parsing a value");
  fail_ahead("key must be a string");
}

bool Reader::next_element(bool& first) {
  int c = peek();
  if (c == ']') return false;
  if (!first) {
    if (c == ',') {
      ++i_;
      c = peek();
    } else if (c == -1) {
      fail_ahead("EOF while parsing a list");
    } else {
      fail_ahead("expected `,` or `]`");
    }
  } else if (c == -1) {
    fail_ahead("EOF while parsing a list");
  }
  first = false;
  if (c == ']') fail_ahead("trailing comma");
  if (c == -1) fail_ahead("EOF while parsing a value");
  return true;
}

void Reader::colon() {
  const int c = peek();
  if (c == ':') {
    ++i_;
    return;
  }
  fail_ahead(c == -1 ? "EOF while parsing an object" : "expected `:`");
}

void Reader::end_array() {
  const int c = peek();
  if (c == ']') {
    ++i_;
    return;
  }
  if (c == ',') {
    ++i_;
    fail_ahead(peek() == ']' ? "trailing comma" : "trailing characters");
  }
  fail_ahead(c == -1 ? "EOF while parsing a list" : "trailing characters");
}

bool Reader::read_bool() {
  switch (peek()) {
    case 't': ++i_; literal("rue"); return true;
    case 'f': ++i_; literal("alse"); return false;
    case -1: fail_ahead("EOF while parsing a value");
    default: invalid_type("a boolean");
  }
}

std::uint32_t Reader::read_u32() {
  const int c = peek();
  if (c == -1) fail_ahead("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) invalid_type("u32");
  const Number n = number_token();
  std::uint64_t mag = 0;
  if (!n.is_float && integer_magnitude(n.token, n.negative, mag)) {
    if (!n.negative && mag <= 0xFFFFFFFFULL) return static_cast<std::uint32_t>(mag);
    // -0 is the floating-point negative zero, a type error like any other float.
    if (!n.negative || (mag != 0 && mag <= (1ULL << 63))) fail("invalid value: " + describe_number(n) + ", expected u32");
  }
  fail("invalid type: " + describe_number(n) + ", expected u32");
}

double Reader::read_f64() {
  const int c = peek();
  if (c == -1) fail_ahead("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) invalid_type("f64");
  const Number n = number_token();
  const auto v = to_double(n.token);
  if (!v) fail("number out of range");
  // An integer keeps no sign on zero.
  if (!n.is_float && *v == 0) return 0.0;
  return *v;
}

std::string Reader::read_text(std::string_view expected) {
  const int c = peek();
  if (c == '"') return std::string(string_token());
  if (c == -1) fail_ahead("EOF while parsing a value");
  invalid_type(expected);
}

}  // namespace nk::json
