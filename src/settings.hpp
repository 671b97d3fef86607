// The five values the settings page adjusts: their allowed values, texts, ruler labels and the page JSON.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data.hpp"

namespace nk {

struct App;

// In the order of the fields on the page.
enum class SettingId : std::uint8_t { focus = 0, short_break = 1, long_break = 2, long_every = 3, idle_pause = 4 };

inline constexpr std::array<SettingId, 5> all_setting_ids = {
    SettingId::focus, SettingId::short_break, SettingId::long_break, SettingId::long_every, SettingId::idle_pause};

// The name by which the page's messages refer to the value: "focus", "short_break", ...
std::string_view wire_id(SettingId id);
// The id for a wire name, byte for byte; nothing for any other text.
std::optional<SettingId> setting_from_wire_id(std::string_view text);
// The row's name on the page: "Фокус", ...
std::string_view setting_title(SettingId id);

// The value as stored in the settings, unchanged.
std::uint32_t stored_value(const Settings& settings, SettingId id);

// The allowed values, ascending; the only values the page may send back.
std::vector<std::uint32_t> choices_for(SettingId id);
// The display text of any value: "25 мин", "каждые 4 нувелара", "через 1,5 мин", "выключено".
std::string label_for(SettingId id, std::uint32_t value);
// The short label under a major ruler tick, for the stops that have one.
std::optional<std::string> stop_label(SettingId id, std::uint32_t value);

// Compact JSON of the page model; members of every object in ascending key order.
std::string settings_page_json(const Settings& settings);
std::string settings_page_json(const App& app);

}  // namespace nk
