// Any text posted by the settings page as a "set:" message: the parser never crashes, and it takes
// exactly what a plain reading of the rule takes: "set:", a wire id byte for byte, ":", an optional
// "+" and decimal digits up to 4294967295 and nothing else, naming one of the id's allowed values.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "settings.hpp"
#include "settings_message.hpp"

namespace {

std::optional<nk::SetRequest> expected(std::string_view message) {
  if (message.substr(0, 4) != "set:") return std::nullopt;
  const std::string_view rest = message.substr(4);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view value = rest.substr(colon + 1);
  std::optional<nk::SettingId> id;
  for (nk::SettingId candidate : nk::all_setting_ids)
    if (nk::wire_id(candidate) == rest.substr(0, colon)) id = candidate;
  if (!id) return std::nullopt;
  if (!value.empty() && value[0] == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > 0xFFFFFFFFULL) return std::nullopt;
  }
  const auto choices = nk::choices_for(*id);
  if (std::find(choices.begin(), choices.end(), number) == choices.end()) return std::nullopt;
  return nk::SetRequest{*id, static_cast<std::uint32_t>(number)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(bytes), size);
  const auto got = nk::parse_set_message(message);
  const auto want = expected(message);
  const bool same = got.has_value() == want.has_value() &&
                    (!got || (got->id == want->id && got->value == want->value));
  if (!same) {
    std::fprintf(stderr, "message \"%.*s\": parsed %s, expected %s\n", static_cast<int>(size), message.data(),
                 got ? std::to_string(got->value).c_str() : "nothing",
                 want ? std::to_string(want->value).c_str() : "nothing");
    std::abort();
  }
  return 0;
}
