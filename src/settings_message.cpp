/*
 * Reads the settings page's "set:{id}:{value}" messages and writes the value into the stored
 * settings. parse_set_message checks the id, the number and whether the value is one of
 * choices_for, so apply_setting receives only allowed values. apply_setting follows the clock,
 * stores the field, brings the engine's durations in line and saves.
 */
#include "settings_message.hpp"

#include <algorithm>
#include <limits>

#include "datafile.hpp"
#include "engine.hpp"

namespace nk {
namespace {

// An optional "+" and one or more ASCII digits, within 32 bits; leading zeros are fine.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The sum is kept in 64 bits and checked after each digit, so "4294967296" is refused before it
  // can wrap.
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Idle pause, and any value outside the enumeration, fall through to idle_pause_secs.
std::uint32_t& setting_field(Settings& settings, SettingId id) {
  switch (id) {
    case SettingId::focus: return settings.durations.focus_min;
    case SettingId::short_break: return settings.durations.short_break_min;
    case SettingId::long_break: return settings.durations.long_break_min;
    case SettingId::long_every: return settings.durations.long_every;
    case SettingId::idle_pause: break;
  }
  return settings.idle_pause_secs;
}

}  // namespace

std::optional<SetRequest> parse_set_message(std::string_view message) {
  constexpr std::string_view prefix = "set:";
  if (!message.starts_with(prefix)) return std::nullopt;
  message.remove_prefix(prefix.size());
  // The id ends at the first colon and the rest is the value, so "set:focus:3:0" fails in
  // parse_u32.
  const auto colon = message.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto id = setting_from_wire_id(message.substr(0, colon));
  if (!id) return std::nullopt;
  const auto value = parse_u32(message.substr(colon + 1));
  if (!value) return std::nullopt;
  const auto allowed = choices_for(*id);
  if (std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) return std::nullopt;
  return SetRequest{*id, *value};
}

void apply_setting(App& app, SetRequest request, ClockReading clock) {
  // The clock is followed first so that save_state records the current instant.
  const double now = follow_clock(app, clock);
  setting_field(app.data.settings, request.id) = request.value;
  Engine& engine = app.engine;
  // Only the durations are compared, so an idle-pause change leaves the engine untouched.
  if (app.data.settings.durations != engine.durations) {
    engine.durations = app.data.settings.durations;
    if (engine.run_state.run == Run::paused) {
      // A paused remainder longer than the phase's new length is cut to that length; a longer
      // phase leaves it as it was.
      engine.run_state.remaining = std::min(engine.run_state.remaining, phase_secs(engine, engine.phase));
    }
  }
  save_state(app, now);
}

}  // namespace nk
