// The core's platform queries answered from CoreGraphics and NSWorkspace.
#pragma once

#include <cstdint>
#include <optional>

#include "../probe.hpp"
#include "objc.hpp"

namespace nk {

class MacProbe final : public Probe {
 public:
  double seconds_since_input() override;
  std::optional<FrontApp> frontmost_app() override;
  std::int64_t own_pid() override;
  std::vector<WindowInfo> window_list() override;
  bool screen_capture_allowed() override;
};

// The signed 64-bit value of a key of a window-information dictionary: none when the key is
// absent or its value is not a number.
std::optional<std::int64_t> dict_get_i64(id dictionary, const char* key);

}  // namespace nk
