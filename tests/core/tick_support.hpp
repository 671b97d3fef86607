// Test helpers for the tick and the bookkeeping: a fake probe, a scratch data file and a way to
// name local instants.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data.hpp"
#include "engine.hpp"
#include "probe.hpp"
#include "support.hpp"
#include "tick.hpp"

namespace nk::test {

inline std::tm wall_clock(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_isdst = -1;
  return tm;
}

// The instant of a local wall-clock time in the current zone (not for ambiguous times).
inline double local_instant(int y, int mo, int d, int h, int mi, double s = 0) {
  std::tm tm = wall_clock(y, mo, d, h, mi);
  return static_cast<double>(std::mktime(&tm)) + s;
}

// The instant of a UTC time.
inline double utc_instant(int y, int mo, int d, int h, int mi, double s = 0) {
  std::tm tm = wall_clock(y, mo, d, h, mi);
  return static_cast<double>(timegm(&tm)) + s;
}

inline Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The platform as a test wants it. Idleness follows the fake clock: now − last input.
struct FakeProbe : Probe {
  double now = 0;
  double last_input = 0;
  std::optional<FrontApp> front = FrontApp{100, "Editor"};
  std::int64_t own = 7;
  std::vector<WindowInfo> windows;
  int idle_queries = 0;
  int front_queries = 0;
  int window_queries = 0;

  double seconds_since_input() override {
    ++idle_queries;
    return now - last_input;
  }
  std::optional<FrontApp> frontmost_app() override {
    ++front_queries;
    return front;
  }
  std::int64_t own_pid() override { return own; }
  std::vector<WindowInfo> window_list() override {
    ++window_queries;
    return windows;
  }
  bool screen_capture_allowed() override { return true; }
};

// A data file in a fresh folder of its own, removed afterwards.
class ScratchFile {
 public:
  const std::string& path() const { return path_; }
  bool exists() const { return std::filesystem::exists(path_); }
  void remove() const { std::filesystem::remove(path_); }

 private:
  ScratchDir dir_;
  std::string path_ = dir_ / "data.json";
};

inline void forget_last_day() { *LAST_DAY.borrow_mut() = std::nullopt; }

}  // namespace nk::test
