// A fresh simulated desktop, an empty HOME and empty cells for each test of the shell.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "activity.hpp"
#include "app.hpp"
#include "chime.hpp"
#include "clock.hpp"
#include "data.hpp"
#include "engine.hpp"
#include "hotkey.hpp"
#include "macsim/desk.hpp"
#include "tick.hpp"
#include "updater.hpp"

namespace nk::test {

class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nk-mac-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    for (const char* name : {"NUVELARA_KWINT_DEMO", "NUVELARA_KWINT_OPEN_STATS", "NUVELARA_KWINT_OPEN_SETTINGS"})
      unsetenv(name);
    macsim::reset_desk();
    APP.borrow_mut()->reset();
    UI.borrow_mut()->reset();
    LAST_DAY.borrow_mut()->reset();
    *HOTKEY_HANDLER_INSTALLED.borrow_mut() = false;
    *HOTKEY_REF.borrow_mut() = nullptr;
    HOTKEY_ERROR.borrow_mut()->reset();
    UPDATER_SLOT.borrow_mut()->reset();
    PENDING_UPDATE.borrow_mut()->reset();
    TIMER_ACTIVITY.borrow_mut()->reset();
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Start-up as AppKit runs it: run_app, whose event loop returns after launching.
  void launch() { run_app(); }

  std::string data_path() const { return home_ + "/Library/Application Support/Nuvelara Kwint/data.json"; }
  bool data_file_exists() const { return std::filesystem::exists(data_path()); }

  void write_data_file(const Data& data) {
    std::filesystem::create_directories(std::filesystem::path(data_path()).parent_path());
    std::ofstream(data_path()) << write_data(data);
  }

  Data read_data_file() const {
    std::ifstream in(data_path());
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_data(text.str());
    if (auto* error = std::get_if<ParseError>(&parsed)) ADD_FAILURE() << error->text;
    return std::holds_alternative<Data>(parsed) ? std::get<Data>(parsed) : Data{};
  }

  template <class F>
  void with_app(F f) {
    auto cell = APP.borrow_mut();
    ASSERT_TRUE(cell->has_value());
    f(**cell);
  }

  // The chimes played so far (the silent clip left out), waiting up to 5 s for `count` of them.
  static std::vector<Sound> chimes(std::size_t count = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::vector<Sound> out;
      for (const auto& played : macsim::sounds()) {
        if (played.volume == 0.0f) continue;
        out.push_back(kind_of(played.wav));
      }
      if (out.size() >= count || std::chrono::steady_clock::now() > deadline) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The middle of the floating disc on screen, and a left click there.
  static CGPoint disc_centre() {
    auto ui = UI.borrow();
    const CGRect f = macsim::window_info((*ui)->panel.get())->frame;
    return CGPoint{f.origin.x + 68, f.origin.y + 68};
  }
  static void click_the_disc() {
    const CGPoint at = disc_centre();  // the cell is let go before the click's handlers run
    macsim::mouse_press(at);
    macsim::mouse_release();
  }

  static Sound kind_of(const std::vector<std::uint8_t>& wav) {
    for (Sound kind : {Sound::start, Sound::pause, Sound::focus_end, Sound::break_end})
      if (encode_wav(render_chime(chime_notes(kind))) == wav) return kind;
    return Sound::none;
  }

  std::string home_;
};

}  // namespace nk::test
