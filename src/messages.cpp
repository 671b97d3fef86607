#include "messages.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "utf8.hpp"

namespace nk {

void say(std::string_view text) {
  // One call, so that a line from another thread cannot come between the prefix and the text.
  std::fprintf(stderr, "nuvelara-kwint: %.*s\n", static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX)),
               text.data());
}

namespace {

// The bidirectional embeddings, overrides and isolates, which would show the rest of a terminal
// line reversed, and the line and paragraph separators.
bool reorders_or_breaks_line(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string shown_text(std::string_view s, Shown form, std::size_t max_chars) {
  static constexpr char hex[] = "0123456789abcdef";
  const bool quoted = form == Shown::quoted;
  std::string out;
  if (quoted) out += '"';
  std::size_t chars = 0, i = 0;
  for (; i < s.size() && chars < max_chars; ++chars) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    const std::size_t n = c < 0x80 ? 1 : utf8_sequence(s, i, cp);
    if (n == 0) {
      // A byte that is not UTF-8 (the reader lets none through): shown by its value.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    if (quoted && (cp == '"' || cp == '\\')) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == 0) {
      out += "\\0";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || reorders_or_breaks_line(cp)) {
      // The other C0 controls, DEL and the C1 controls, and what reorders or breaks the line.
      out += "\\u{";
      bool digits = false;
      for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned digit = (cp >> shift) & 15;
        if (digit != 0 || digits || shift == 0) out += hex[digit], digits = true;
      }
      out += '}';
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  if (i < s.size()) out += "…";
  if (quoted) out += '"';
  return out;
}

std::string shown_path(std::string_view path) { return shown_text(path, Shown::plain, path.size()); }

}  // namespace nk
