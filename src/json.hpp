// The JSON reader (positions and messages as the data file promises) and the writer pieces shared
// by the data file (pretty) and the page models (compact).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nk::json {

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other controls as \u00xx, the rest as UTF-8.
void write_string(std::string& out, std::string_view text);

// The shortest text that reads back as the same double: 25.0, 1500.5, 0.00001, 1e+16, 1e-6, -0.0.
// A non-finite value is written as null.
void write_double(std::string& out, double value);

void write_uint(std::string& out, unsigned long long value);

enum class Layout { compact, pretty };

// Writes objects and arrays member by member. Pretty: each member or element on its own line,
// indented two spaces per level, "key": value, and [] for an empty list. Compact: no spaces.
class Writer {
 public:
  Writer(std::string& out, Layout layout, std::size_t limit = std::string::npos)
      : out_(out), pretty_(layout == Layout::pretty), limit_(limit) {}

  // The text has grown past the limit it was given: whoever writes a list stops there.
  bool over_limit() const { return out_.size() > limit_; }

  void open(char bracket) {
    out_ += bracket;
    first_[++level_] = true;
  }
  void close(char bracket) {
    if (pretty_ && !first_[level_]) newline(level_ - 1);
    --level_;
    out_ += bracket;
  }
  // The separator, the line break and indent, then the quoted key with its colon.
  void key(std::string_view k) {
    separator();
    out_ += '"';
    out_ += k;
    out_.append("\": ", pretty_ ? 3 : 2);
  }
  // Before each element of an array.
  void element() { separator(); }

  void uint(unsigned long long v) { write_uint(out_, v); }
  void real(double v) { write_double(out_, v); }
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  void text(std::string_view v) { write_string(out_, v); }
  void null() { out_ += "null"; }
  // For values written by hand (dates) into the same text.
  std::string& out() { return out_; }

 private:
  static constexpr std::string_view kBreak = ",\n                                ";

  void newline(std::size_t level) { out_.append(kBreak.substr(1, 1 + 2 * level)); }
  void separator() {
    const bool first = first_[level_];
    first_[level_] = false;
    if (!pretty_) {
      if (!first) out_ += ',';
      return;
    }
    out_.append(kBreak.substr(first ? 1 : 0, (first ? 1 : 2) + 2 * level_));
  }

  std::string& out_;
  bool pretty_;
  std::size_t limit_;
  std::size_t level_ = 0;
  bool first_[16] = {};
};

}  // namespace nk::json

namespace nk::json {

// A reading error: the message and the byte index it is reported at.
struct ReadError {
  std::string message;
  std::size_t index;
};

// Where a reader error stands, as " at line {line} column {column}" with the line counted from 1
// and the column counting bytes on that line up to the index.
std::string position_text(std::string_view text, std::size_t index);

// A pull reader over one JSON text. Errors are thrown as ReadError and caught by the caller of the
// whole read, so that the first problem ends reading with one message and position.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips whitespace; the next byte, or -1 at the end. Most calls stand on a byte already.
  int peek() {
    if (i_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[i_]);
      if (c > ' ') return c;
    }
    return skip_white();
  }
  void eat() { ++i_; }
  std::size_t index() const { return i_; }
  std::size_t remaining() const { return text_.size() - i_; }

  // Reports at the current index (after what was read) or at the byte ahead.
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_ahead(std::string message) const;
  // Reads the value that stands where something else was expected and reports it.
  [[noreturn]] void invalid_type(std::string_view expected);

  // Nesting of arrays and objects is limited so that hostile input cannot exhaust the stack.
  void enter();
  void leave() { ++depth_left_; }

  // At '"': the decoded text, valid until the next read.
  std::string_view string_token();
  // At '"': takes the string when it is exactly `name` written without escapes.
  bool plain_key(std::string_view name) {
    const std::size_t end = i_ + 1 + name.size();
    if (end >= text_.size() || text_[end] != '"' || text_.compare(i_ + 1, name.size(), name) != 0) return false;
    i_ = end + 1;
    return true;
  }
  // A literal such as "null" after its first byte was seen.
  void literal(std::string_view rest);
  void skip_value();

  bool read_bool();
  std::uint32_t read_u32();
  double read_f64();
  std::string read_text(std::string_view expected = "a string");

  // Before a key or element: true when one follows (comma handled), false at the closing bracket.
  bool next_member(bool& first);
  bool next_element(bool& first);
  // At ':' after a key.
  void colon();
  // After the last element of an array read in full.
  void end_array();

 private:
  struct Number {
    std::string_view token;
    bool is_float = false;
    bool negative = false;
  };
  int skip_white();
  std::uint32_t hex_escape();
  void skip_string();
  Number number_token();
  std::string describe_number(const Number& n);

  std::string_view text_;
  std::size_t i_ = 0;
  int depth_left_ = 128;
  std::string scratch_;
};

}  // namespace nk::json
