// The program itself on macsim with headless Chromium behind its web views: the pages it loads talk
// to it. Screenshots of both windows land in the build's window-shots folder.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "shell_fixture.hpp"

namespace nk::test {
namespace {

class WindowsEndToEnd : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "no /usr/bin/chromium";
    std::filesystem::create_directories(NK_WINDOW_SHOTS_DIR);
  }

  // Runs the program with the script; returns the transcript. The exit status must be 0.
  std::string run(const std::string& script, bool demo) {
    const std::string script_path = home_ + "/script.macsim";
    std::ofstream(script_path) << script;
    const std::string transcript = home_ + "/transcript.txt";
    std::string command = "env HOME='" + home_ + "' MACSIM_WEB=chromium MACSIM_SCRIPT='" + script_path + "' ";
    if (demo) command += "NUVELARA_KWINT_DEMO= ";
    command += "timeout 120 '" NK_PROGRAM "' >'" + transcript + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(transcript);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    return text.str();
  }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(WindowsEndToEnd, SettingsByKeyboardThenAFinishedIntervalInTheStatistics) {
  // The disc hidden, so that the status item shows the time.
  Data data;
  data.settings.show_disc = false;
  write_data_file(data);

  // 1. The settings window from the status menu; the focus ruler one stop to the right by keyboard.
  std::string shown = run(
      "wait 0.3\n"
      "pick Настройки…\n"
      "wait 0.5\n"
      "page Настройки key Tab\n"
      "page Настройки key ArrowRight\n"
      "wait 1\n"
      "page Настройки text #durations\n"
      "page Настройки shot " NK_WINDOW_SHOTS_DIR "/settings.png\n"
      "quit\n",
      false);
  EXPECT_TRUE(has(shown, "page message \"set:focus:30\"")) << shown;
  EXPECT_TRUE(has(shown, "status item: [timer] \" 30:00\"")) << shown;
  EXPECT_TRUE(has(shown, "#durations: Фокус30 мин")) << shown;
  EXPECT_TRUE(has(shown, "screenshot " NK_WINDOW_SHOTS_DIR "/settings.png")) << shown;
  EXPECT_EQ(read_data_file().settings.durations.focus_min, 30u);

  // 2. In demo mode a focus interval of 5 s ends; the statistics page shows it from the data file.
  data = read_data_file();
  data.settings.durations.focus_min = 5;
  write_data_file(data);
  shown = run(
      "front Редактор 4242\n"
      "wait 6.5\n"
      "pick Статистика…\n"
      "wait 1\n"
      "page Статистика text #recs\n"
      "page Статистика shot " NK_WINDOW_SHOTS_DIR "/stats.png\n"
      "page Статистика key Escape\n"
      "wait 0.5\n"
      "page Статистика state\n"
      "quit\n",
      true);
  data = read_data_file();
  ASSERT_EQ(data.history.size(), 1u) << shown;
  const Record& record = data.history[0];
  EXPECT_TRUE(has(shown, "#recs: " + record.start + " – " + record.end + "Редактор")) << shown;
  EXPECT_TRUE(has(shown, "page message \"close\"")) << shown;
  EXPECT_TRUE(has(shown, "window Статистика: hidden")) << shown;
  EXPECT_TRUE(std::filesystem::file_size(NK_WINDOW_SHOTS_DIR "/settings.png") > 1000);
  EXPECT_TRUE(std::filesystem::file_size(NK_WINDOW_SHOTS_DIR "/stats.png") > 1000);
}

TEST_F(WindowsEndToEnd, TheStatisticsWindowBehindTheSettingsStillGivesItsPicture) {
  const std::string shot = NK_WINDOW_SHOTS_DIR "/stats-behind-settings.png";
  std::filesystem::remove(shot);
  const std::string shown = run(
      "wait 0.3\n"
      "pick Статистика…\n"
      "wait 0.5\n"
      "pick Настройки…\n"
      "wait 0.5\n"
      "page Статистика shot " + shot + "\n"
      "quit\n",
      false);
  EXPECT_TRUE(has(shown, "screenshot " + shot)) << shown;
  EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 1000) << shown;
}

TEST_F(WindowsEndToEnd, AStoredFocusBetweenStopsIsSnappedAsTheSettingsPageIsReplaced) {
  // 7 minutes is no stop of the focus ruler: the page shows it at 5 and sends 5 as it goes away, here
  // when the second opening loads it afresh, although nobody touched it.
  Data data;
  data.settings.durations.focus_min = 7;
  write_data_file(data);
  const std::string shown = run(
      "wait 0.3\n"
      "pick Настройки…\n"
      "wait 0.5\n"
      "pick Настройки…\n"
      "wait 0.5\n"
      "quit\n",
      false);
  EXPECT_TRUE(has(shown, "page message \"set:focus:5\"")) << shown;
  EXPECT_EQ(read_data_file().settings.durations.focus_min, 5u) << shown;
}

}  // namespace
}  // namespace nk::test
