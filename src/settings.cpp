/*
 * Gives each of the five settings its page name, title, stored field, allowed values and display
 * texts, and builds the settings page's JSON from them. Each function is a switch over SettingId
 * that changes nothing. settings_page_json walks all_setting_ids in page order and reads each
 * current value with stored_value. For every value from choices_for it writes one stop, holding
 * the ruler label from stop_label, the full text from label_for and the number.
 */
#include "settings.hpp"

#include <charconv>

#include "engine.hpp"
#include "json.hpp"
#include "menu.hpp"

namespace nk {
namespace {

// Counts from first up to and including last, so steps(5, 120, 5) gives 24 values from 5 to 120.
std::vector<std::uint32_t> steps(std::uint32_t first, std::uint32_t last, std::uint32_t step) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t v = first; v <= last; v += step) values.push_back(v);
  return values;
}

// n / 60 to the nearest tenth, with a decimal comma: 90 -> "1,5".
std::string minutes_with_tenths(std::uint32_t secs) {
  char buffer[64];
  // Fixed format with precision 1 rounds to one decimal place, so 90 seconds becomes 1.5 and then
  // "1,5"; the 64-byte buffer holds any 32-bit value divided by 60.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, secs / 60.0, std::chars_format::fixed, 1);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

}  // namespace

// The return after the switch is reached only by a value outside the enumeration, which gets the
// focus name.
std::string_view wire_id(SettingId id) {
  switch (id) {
    case SettingId::focus: return "focus";
    case SettingId::short_break: return "short_break";
    case SettingId::long_break: return "long_break";
    case SettingId::long_every: return "long_every";
    case SettingId::idle_pause: return "idle_pause";
  }
  return "focus";
}

// A linear search over the five ids with an exact byte comparison, so "Focus" or "focus " give
// nothing.
std::optional<SettingId> setting_from_wire_id(std::string_view text) {
  for (SettingId id : all_setting_ids) {
    if (wire_id(id) == text) return id;
  }
  return std::nullopt;
}

std::string_view setting_title(SettingId id) {
  switch (id) {
    case SettingId::focus: return "Фокус";
    case SettingId::short_break: return "Перерыв";
    case SettingId::long_break: return "Длинный перерыв";
    case SettingId::long_every: return "Частота длинного перерыва";
    case SettingId::idle_pause: return "Пауза при простое";
  }
  return "Фокус";
}

std::uint32_t stored_value(const Settings& settings, SettingId id) {
  switch (id) {
    case SettingId::focus: return settings.durations.focus_min;
    case SettingId::short_break: return settings.durations.short_break_min;
    case SettingId::long_break: return settings.durations.long_break_min;
    case SettingId::long_every: return settings.durations.long_every;
    case SettingId::idle_pause: return settings.idle_pause_secs;
  }
  return 0;
}

std::vector<std::uint32_t> choices_for(SettingId id) {
  switch (id) {
    case SettingId::focus: return steps(5, 120, 5);
    case SettingId::short_break: return steps(1, 30, 1);
    case SettingId::long_break: return steps(5, 60, 5);
    case SettingId::long_every: return steps(2, 8, 1);
    case SettingId::idle_pause: return {0, 20, 30, 40, 60, 90, 120, 180, 300, 600};
  }
  return {};
}

std::string label_for(SettingId id, std::uint32_t value) {
  switch (id) {
    case SettingId::focus:
    case SettingId::short_break:
    case SettingId::long_break:
      return std::to_string(value) + " мин";
    case SettingId::long_every:
      return "каждые " + std::to_string(value) + " " + std::string(unit_word(value));
    // The value is in seconds: 0 gives "выключено", 30 gives "через 30 с", 120 gives "через 2
    // мин", and 90 gives "через 1,5 мин".
    case SettingId::idle_pause:
      if (value == 0) return "выключено";
      if (value < 60) return "через " + std::to_string(value) + " с";
      if (value % 60 == 0) return "через " + std::to_string(value / 60) + " мин";
      return "через " + minutes_with_tenths(value) + " мин";
  }
  return {};
}

// The major ticks are every 30 minutes for focus, every 5 for the short break and every 15 for the
// long break, and every even count for the long-break frequency. Idle pause has ticks only at 0,
// 30, 60, 120 and 600 seconds.
std::optional<std::string> stop_label(SettingId id, std::uint32_t value) {
  const auto plain = [&](bool present) -> std::optional<std::string> {
    if (!present) return std::nullopt;
    return std::to_string(value);
  };
  switch (id) {
    case SettingId::focus: return plain(value % 30 == 0);
    case SettingId::short_break: return plain(value % 5 == 0);
    case SettingId::long_break: return plain(value % 15 == 0);
    case SettingId::long_every: return plain(value % 2 == 0);
    case SettingId::idle_pause:
      if (value == 0) return "выкл";
      if (value == 30) return "30 с";
      if (value == 60 || value == 120 || value == 600) return std::to_string(value / 60) + " мин";
      return std::nullopt;
  }
  return std::nullopt;
}

// The key calls are ordered by hand: label, text, v in each stop, and id, stops, text, title,
// value in each field. Reordering them breaks the ascending order the header promises.
std::string settings_page_json(const Settings& settings) {
  // Members in ascending key order.
  std::string out;
  json::Writer w(out, json::Layout::compact);
  w.open('{');
  w.key("fields");
  w.open('[');
  for (SettingId id : all_setting_ids) {
    const std::uint32_t value = stored_value(settings, id);
    w.element();
    w.open('{');
    w.key("id"), w.text(wire_id(id));
    w.key("stops");
    w.open('[');
    for (std::uint32_t v : choices_for(id)) {
      w.element();
      w.open('{');
      w.key("label");
      // A stop without a tick still gets a "label" member, set to null, so every stop has the same
      // three keys.
      if (const auto label = stop_label(id, v)) w.text(*label);
      else w.null();
      w.key("text"), w.text(label_for(id, v));
      w.key("v"), w.uint(v);
      w.close('}');
    }
    w.close(']');
    // The field's text comes from the stored value, which label_for formats even if it is not one
    // of the stops.
    w.key("text"), w.text(label_for(id, value));
    w.key("title"), w.text(setting_title(id));
    w.key("value"), w.uint(value);
    w.close('}');
  }
  w.close(']');
  w.close('}');
  return out;
}

std::string settings_page_json(const App& app) { return settings_page_json(app.data.settings); }

}  // namespace nk
