// A fresh HOME and desktop for tests of the launch-at-login file, with the file's path, its text on
// disk and the menu entry's check mark at hand.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../core/support.hpp"
#include "macsim/desk.hpp"
#include "shell_fixture.hpp"

namespace nk::test {

inline constexpr const char* bundled_exe = "/Applications/Nuvelara Kwint.app/Contents/MacOS/nuvelara-kwint";

class LoginItem : public Shell {
 protected:
  std::string plist_path() const { return home_ + "/Library/LaunchAgents/local.nuvelara-kwint.plist"; }

  void write_plist(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(plist_path()).parent_path());
    write_file(plist_path(), text);
  }
  std::string read_plist() const { return read_file(plist_path()); }
  // Sets the file's modification time an hour back, so that a rewrite shows.
  void age_plist() {
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(utimes(plist_path().c_str(), times), 0);
  }
  long long plist_mtime() const {
    struct stat st{};
    return stat(plist_path().c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
  }
  long login_check_mark() {
    for (const auto& line : macsim::open_status_menu())
      if (line.title == "Запуск при входе в систему") return line.state;
    ADD_FAILURE() << "no launch-at-login entry";
    return -1;
  }
};

}  // namespace nk::test
