// The names of the data file's enumerations: the one table per enumeration that both writing and
// reading use. An alias is read as its value but never written.
#pragma once

#include <span>
#include <string_view>

#include "data.hpp"

namespace nk {

template <class E>
struct EnumName {
  std::string_view name;
  E value;
  bool alias = false;
};

inline constexpr EnumName<Phase> phase_names[] = {
    {"focus", Phase::focus}, {"short_break", Phase::short_break}, {"long_break", Phase::long_break}};
inline constexpr EnumName<Run> run_names[] = {{"idle", Run::idle}, {"running", Run::running}, {"paused", Run::paused}};
inline constexpr EnumName<SpanKind> span_kind_names[] = {
    {"focus", SpanKind::focus}, {"break", SpanKind::brk}, {"idle", SpanKind::idle}};
inline constexpr EnumName<Kwint> kwint_names[] = {
    {"clear", Kwint::clear},      {"lens", Kwint::soft, true},        {"liquid", Kwint::soft, true},
    {"soft", Kwint::soft},        {"transparent", Kwint::soft, true}, {"frosted", Kwint::frosted}};
inline constexpr EnumName<Hotkey> hotkey_names[] = {{"off", Hotkey::off},
                                                    {"ctrl_opt_p", Hotkey::ctrl_opt_p},
                                                    {"opt_cmd_p", Hotkey::opt_cmd_p},
                                                    {"ctrl_opt_cmd_p", Hotkey::ctrl_opt_cmd_p},
                                                    {"ctrl_opt_space", Hotkey::ctrl_opt_space}};

// The written name of a value; the first name for a value outside the enumeration.
template <class E>
constexpr std::string_view written_name(std::span<const EnumName<E>> names, E value) {
  for (const EnumName<E>& n : names)
    if (n.value == value && !n.alias) return n.name;
  return names.front().name;
}

}  // namespace nk
