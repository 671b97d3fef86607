// The settings page's "set:{id}:{value}" message: reading it and applying it to the state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "clock.hpp"
#include "settings.hpp"

namespace nk {

struct App;

struct SetRequest {
  SettingId id;
  std::uint32_t value;
  bool operator==(const SetRequest&) const = default;
};

// The whole message text, e.g. "set:focus:30"; nothing when it is not a valid set message: an unknown
// id, a value that is not an optional "+" and decimal digits within 32 bits, or a value that is not
// one of the setting's allowed values.
std::optional<SetRequest> parse_set_message(std::string_view message);

// Stores the value (also when it is unchanged), copies changed durations into the engine (a paused
// remaining time shrinks to the new phase length, never grows), then saves.
void apply_setting(App& app, SetRequest request, ClockReading clock);

}  // namespace nk
