// The few questions the core asks the platform. The shell answers them from CoreGraphics and
// NSWorkspace; tests answer them from a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nk {

struct FrontApp {
  std::int64_t pid = 0;
  std::optional<std::string> name;  // localized name, when the application has one
};

// One on-screen window, as the window server lists them (front to back).
struct WindowInfo {
  std::optional<std::int64_t> owner_pid;
  std::optional<std::int64_t> layer;
  std::optional<std::string> name;
};

class Probe {
 public:
  virtual ~Probe() = default;
  virtual double seconds_since_input() = 0;
  virtual std::optional<FrontApp> frontmost_app() = 0;
  virtual std::int64_t own_pid() = 0;
  virtual std::vector<WindowInfo> window_list() = 0;
  virtual bool screen_capture_allowed() = 0;
};

}  // namespace nk
