// Any bytes given to the data-file reader: it never crashes, its message for what it refuses is one
// short line, and whatever it accepts is written back as text that reads as the same data and is
// written again byte for byte the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "data.hpp"

namespace {

[[noreturn]] void stop(const char* what, std::string_view input, const std::string& written) {
  std::fprintf(stderr, "%s\ninput:\n%.*s\nwritten:\n%s\n", what, static_cast<int>(input.size()), input.data(),
               written.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Offsets of the local zone are part of what a date-time reads as: use one with a seconds offset
  // in its past and daylight saving time.
  setenv("TZ", "Europe/Amsterdam", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  auto first = nk::parse_data(input);
  const auto* data = std::get_if<nk::Data>(&first);
  if (!data) {
    // A message quotes values from the input escaped and cut: one short line without controls.
    const std::string& error = std::get<nk::ParseError>(first).text;
    for (char c : error)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) stop("control character in the message", input, error);
    if (error.size() > 1000) stop("message too long", input, error);
    return 0;
  }
  const std::string written = nk::write_data(*data);
  auto second = nk::parse_data(written);
  const auto* again = std::get_if<nk::Data>(&second);
  if (!again) stop(("written text does not read back: " + std::get<nk::ParseError>(second).text).c_str(), input,
                   written);
  if (!(*again == *data)) stop("read back as other data", input, written);
  if (nk::write_data(*again) != written) stop("written differently the second time", input, written);
  return 0;
}
