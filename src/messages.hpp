// Lines on standard error, and how paths and values from the input appear in them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nk {

// Writes "nuvelara-kwint: {text}" and a newline to standard error, in one write. Allocates
// nothing, so that it still tells when memory has run out.
void say(std::string_view text);

// How a value from the input appears in a message: in backticks as it is, or in quotation marks
// with quotation marks and backslashes escaped.
enum class Shown { plain, quoted };

// A value from the input as a message shows it: control characters escaped ("\n", "\u{1b}"), and
// so are the bidirectional controls and the line separators ("\u{202e}"), so that it cannot drive
// a terminal, reverse the line or start a line of its own, and cut after kShownChars characters
// with "…" so that a huge value still gives a short message. Short printable texts are unchanged.
inline constexpr std::size_t kShownChars = 100;
std::string shown_text(std::string_view text, Shown form, std::size_t max_chars = kShownChars);
// A path or a file name in a message: escaped as shown_text does, never cut, so that the line
// still names the file.
std::string shown_path(std::string_view path);

}  // namespace nk
