// Shared test helpers: a time-zone guard, a umask guard, a scratch folder and its files.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "clock.hpp"

namespace nk::test {

// Both clocks reading `t`: a wall clock that nobody changed.
inline ClockReading clocks_at(double t) { return ClockReading{t, t}; }

// The instant of local midnight at the start of a date, for placing a test's instants on its days;
// a midnight that does not exist gives nothing, one that occurs twice gives the earlier instant.
inline std::optional<std::int64_t> local_midnight(Date d) {
  const std::int64_t utc_midnight = std::chrono::sys_days{d}.time_since_epoch().count() * 86400LL;
  // The offsets in force around that midnight; a transition near it shows as two different ones.
  std::optional<std::int64_t> best;
  for (std::int64_t probe : {utc_midnight - 86400, utc_midnight, utc_midnight + 86400}) {
    const std::int64_t candidate = utc_midnight - local_offset_at(probe);
    if (local_offset_at(candidate) + candidate != utc_midnight) continue;
    if (!best || candidate < *best) best = candidate;
  }
  return best;
}

// Sets TZ for one test and restores it afterwards.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

// Sets the umask for one test and restores it afterwards.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(old_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t old_;
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nk-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names in `dir` that start with `prefix`, sorted.
inline std::vector<std::string> names_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names = names_in(dir);
  std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix); });
  return names;
}

}  // namespace nk::test
