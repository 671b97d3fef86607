// The statistics and settings windows on the simulated desktop, with the in-memory web view.
#include <sys/wait.h>

#include <cerrno>

#include "pages.hpp"
#include "settings.hpp"
#include "settings_window.hpp"
#include "shell_fixture.hpp"
#include "stats_window.hpp"
#include "web_window.hpp"

namespace nk::test {
namespace {

class WebWindows : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    STATS_SLOT.borrow_mut()->reset();
    SETTINGS_SLOT.borrow_mut()->reset();
  }

  // What a slot holds now: window, web view and bridge (nil when empty).
  struct Held {
    id window = nullptr, web_view = nullptr, bridge = nullptr;
  };
  static Held held(MainCell<std::optional<WebWindow>>& slot) {
    auto s = slot.borrow();
    if (!*s) return {};
    return {(*s)->window.get(), (*s)->web_view.get(), (*s)->bridge.get()};
  }
  static macsim::WindowInfo info(id window) {
    auto i = macsim::window_info(window);
    EXPECT_TRUE(i.has_value());
    return i.value_or(macsim::WindowInfo{});
  }
  static std::vector<std::string> scripts(id web_view) { return macsim::web_view_state(web_view).scripts; }

  // Each call is one event of the run loop, inside its pool, as AppKit delivers menu actions.
  static void show_stats() {
    objc::AutoreleasePool pool;
    show_stats_window();
  }
  static void show_settings() {
    objc::AutoreleasePool pool;
    show_settings_window();
  }
  static void post(id web_view, std::string_view text) { macsim::post_page_text(web_view, text); }

  static std::string today() { return date_text(date_of(local_date_time(unix_now()))); }
};

TEST_F(WebWindows, StatisticsWindowOpensCentredWithItsPageAndReport) {
  launch();
  show_stats();
  Held h = held(STATS_SLOT);
  ASSERT_TRUE(h.window);
  auto w = info(h.window);
  EXPECT_EQ(w.title, "Статистика");
  EXPECT_EQ(w.style_mask, 32783u);  // titled, closable, miniaturizable, full-size content, resizable
  EXPECT_EQ(w.frame.size.width, 760);
  EXPECT_EQ(w.frame.size.height, 660);
  EXPECT_EQ(w.frame.origin.x, (1440 - 760) / 2);  // centred on the main screen
  EXPECT_EQ(w.min_size.width, 620);
  EXPECT_EQ(w.min_size.height, 520);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.key);
  EXPECT_FALSE(w.released_when_closed);
  EXPECT_TRUE(w.titlebar_transparent);
  EXPECT_EQ(w.title_visibility, 1);
  EXPECT_TRUE(w.movable_by_background);

  auto backdrop = macsim::view_info(w.content_view);
  EXPECT_TRUE(backdrop.effect);
  EXPECT_EQ(backdrop.material, 21);
  EXPECT_EQ(backdrop.blending, 0);
  EXPECT_EQ(backdrop.state, 1);
  EXPECT_EQ(backdrop.autoresizing, 18u);
  ASSERT_EQ(backdrop.subviews, std::vector<id>{h.web_view});

  auto page = macsim::web_view_state(h.web_view);
  EXPECT_EQ(page.autoresizing_mask, 18u);
  EXPECT_FALSE(page.draws_background);
  EXPECT_EQ(page.frame.size.width, 760);
  EXPECT_EQ(page.handlers, std::vector<std::string>{"nk"});
  EXPECT_EQ(page.handler_objects, std::vector<id>{h.bridge});
  EXPECT_EQ(object_getClassName(h.bridge), std::string("NKStatsBridge"));
  EXPECT_EQ(page.loads, 1);
  EXPECT_EQ(page.html.find("__DATA__"), std::string::npos);
  EXPECT_NE(page.html.find("var D = {\"today\":\"" + today() + "\""), std::string::npos);
  EXPECT_EQ(*LAST_DAY.borrow(), date_of(local_date_time(unix_now())));
}

TEST_F(WebWindows, ReopeningReplacesWindowViewAndBridgeAtThePreviousFrame) {
  launch();
  show_stats();
  Held first = held(STATS_SLOT);
  const CGRect moved{{100, 80}, {700, 600}};
  objc::send(first.window, "setFrame:display:", moved, BOOL(NO));
  post(first.web_view, "close");  // also after the user closed it
  show_stats();
  Held second = held(STATS_SLOT);
  EXPECT_NE(second.window, first.window);
  EXPECT_NE(second.web_view, first.web_view);
  EXPECT_NE(second.bridge, first.bridge);
  // The old window is gone: only the new one is left on the desk beside the disc's panel.
  auto windows = macsim::desk_windows();
  std::erase_if(windows, [](const macsim::WindowInfo& w) { return w.panel; });
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].window, second.window);
  EXPECT_EQ(windows[0].frame.origin.x, moved.origin.x);
  EXPECT_EQ(windows[0].frame.origin.y, moved.origin.y);
  EXPECT_EQ(windows[0].frame.size.width, moved.size.width);
  EXPECT_EQ(windows[0].frame.size.height, moved.size.height);
  EXPECT_TRUE(windows[0].visible);
  EXPECT_EQ(macsim::web_views(), std::vector<id>{second.web_view});
}

// Each opening lets go of everything the previous window held: window, backdrop, web view, its
// configuration's controller and the bridge, and both windows' settings pages alike.
TEST_F(WebWindows, ReopeningLeavesNoObjectsBehind) {
  launch();
  show_stats();
  show_settings();
  const long live = macsim::live_objects();
  for (int i = 0; i < 3; ++i) {
    show_stats();
    show_settings();
  }
  EXPECT_EQ(macsim::live_objects(), live);
}

TEST_F(WebWindows, StatisticsMessages) {
  launch();
  show_stats();
  Held h = held(STATS_SLOT);

  // Only the exact texts count; a body that is not a string is ignored.
  for (std::string_view text : {"CLOSE", "close ", "", "closed", "Refresh"}) post(h.web_view, text);
  macsim::post_page_json(h.web_view, "1");
  macsim::post_page_json(h.web_view, "[\"close\"]");
  macsim::post_page_json(h.web_view, "\"close\\u0000x\"");  // the whole text counts, past a NUL too
  EXPECT_TRUE(info(h.window).visible);
  EXPECT_TRUE(scripts(h.web_view).empty());

  post(h.web_view, "refresh");
  ASSERT_EQ(scripts(h.web_view).size(), 1u);
  const std::string push = scripts(h.web_view)[0];
  EXPECT_TRUE(push.starts_with("window.update && window.update({\"today\":\"" + today() + "\"")) << push;
  EXPECT_TRUE(push.ends_with("});"));

  post(h.web_view, "zoom");
  EXPECT_TRUE(info(h.window).zoomed);
  post(h.web_view, "zoom");
  EXPECT_FALSE(info(h.window).zoomed);

  // Hidden or miniaturised: a refresh pushes nothing.
  objc::send(h.window, "miniaturize:", static_cast<id>(nullptr));
  post(h.web_view, "refresh");
  objc::send(h.window, "deminiaturize:", static_cast<id>(nullptr));
  post(h.web_view, "close");
  auto w = info(h.window);
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(held(STATS_SLOT).window, h.window);  // hidden, still in the slot
  post(h.web_view, "refresh");
  EXPECT_EQ(scripts(h.web_view).size(), 1u);
}

TEST_F(WebWindows, DragFollowsTheLeftButtonOnly) {
  launch();
  show_stats();
  Held h = held(STATS_SLOT);
  const CGRect start = info(h.window).frame;

  // No button down: nothing.
  post(h.web_view, "drag");
  EXPECT_EQ(info(h.window).window_drags, 0);

  // A press in the page's header band: the page posts "drag" while the button is down.
  const CGPoint press{start.origin.x + 300, start.origin.y + start.size.height - 20};
  macsim::mouse_press(press);
  post(h.web_view, "drag");
  EXPECT_EQ(info(h.window).window_drags, 1);
  macsim::mouse_move({press.x + 40, press.y - 30});
  macsim::mouse_release();
  auto moved = info(h.window).frame;
  EXPECT_EQ(moved.origin.x, start.origin.x + 40);
  EXPECT_EQ(moved.origin.y, start.origin.y - 30);

  // The button already up: nothing.
  post(h.web_view, "drag");
  EXPECT_EQ(info(h.window).window_drags, 1);
}

// Only a left press or a left drag starts a window drag, whatever else the left button does meanwhile.
TEST_F(WebWindows, DragActsOnlyOnALeftPressOrDragEvent) {
  launch();
  show_stats();
  Held h = held(STATS_SLOT);
  const CGRect frame = info(h.window).frame;
  const CGPoint header{frame.origin.x + 300, frame.origin.y + frame.size.height - 20};
  CGPoint disc;
  {
    auto ui = UI.borrow();
    CGRect f = info((*ui)->panel.get()).frame;
    disc = {f.origin.x + 68, f.origin.y + 68};
  }
  struct Case {
    const char* name;
    std::function<void()> events;  // ends with the left button down and the event of the case current
    int drags;
  };
  const Case cases[] = {
      {"a left press", [&] { macsim::mouse_press(header); }, 1},
      {"a left drag", [&] {
         macsim::mouse_press(header);
         macsim::mouse_move({header.x, header.y - 5});
       }, 1},
      {"a left release", [&] {
         macsim::mouse_press(disc);
         macsim::mouse_release();
         macsim::desk().mouse_buttons |= 1;  // pressed again, its event not yet delivered
       }, 0},
      {"a right press", [&] {
         macsim::right_click(disc);
         macsim::desk().mouse_buttons |= 1;
       }, 0},
  };
  for (const Case& c : cases) {
    const int before = info(h.window).window_drags;
    c.events();
    post(h.web_view, "drag");
    EXPECT_EQ(info(h.window).window_drags, before + c.drags) << c.name;
    macsim::mouse_release();
    objc::send(h.window, "setFrame:display:", frame, BOOL(NO));
  }
}

// Each opening from the status menu shows its window, orders it front regardless, then brings the
// program to the front; otherwise the window of an accessory program stays behind other programs'
// windows.
TEST_F(WebWindows, EachOpeningOrdersItsWindowFrontRegardlessThenActivatesTheProgram) {
  struct Case {
    const char* entry;
    const char* window;
  };
  const Case cases[] = {{"Статистика…", "Статистика"}, {"Настройки…", "Настройки"},
                        {"Статистика…", "Статистика"}, {"Настройки…", "Настройки"}};
  launch();
  for (const Case& c : cases) {
    auto& calls = macsim::desk().calls;
    calls.clear();
    ASSERT_TRUE(macsim::pick({c.entry})) << c.entry;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "application activated"), 1) << c.entry;
    ASSERT_GE(calls.size(), 3u) << c.entry;
    const std::vector<std::string> last(calls.end() - 3, calls.end());
    EXPECT_EQ(last, (std::vector<std::string>{std::string("window shown: ") + c.window,
                                              std::string("window ordered front regardless: ") + c.window,
                                              "application activated"}))
        << c.entry;
  }
}

// Opened from the status menu while another program is frontmost, each window comes in front of
// that program's and the program becomes active: on macOS 13, and on 14 and later, where the
// cooperative activate would be declined.
TEST_F(WebWindows, EachWindowComesInFrontOfTheFrontmostProgramOnEveryMacOS) {
  struct Case {
    const char* entry;
    const char* window;
    int macos_major;
  };
  const Case cases[] = {{"Статистика…", "Статистика", 13}, {"Настройки…", "Настройки", 13},
                        {"Статистика…", "Статистика", 14}, {"Настройки…", "Настройки", 14},
                        {"Статистика…", "Статистика", 15}, {"Настройки…", "Настройки", 15}};
  launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " on macOS " + std::to_string(c.macos_major));
    macsim::desk().macos_major = c.macos_major;
    macsim::another_program_comes_forward({4242, "Preview"});
    auto& calls = macsim::desk().calls;
    calls.clear();
    ASSERT_TRUE(macsim::pick({c.entry}));
    std::optional<macsim::WindowInfo> shown;
    for (const macsim::WindowInfo& w : macsim::desk_windows())
      if (w.title == c.window && w.visible) shown = w;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->in_front);
    EXPECT_TRUE(shown->key);
    EXPECT_TRUE(macsim::application_active());
    for (const std::string& call : calls) EXPECT_EQ(call.find("activation declined"), std::string::npos) << call;
  }
}

TEST_F(WebWindows, ScreenAsksForAccessReportsTheFailedOpenAndRefreshes) {
  launch();
  show_stats();
  Held h = held(STATS_SLOT);
  testing::internal::CaptureStderr();
  post(h.web_view, "screen");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(macsim::desk().screen_capture_requests, 1);
  // No /usr/bin/open on this desk: the failure line, and the page is refreshed all the same.
  EXPECT_EQ(err, "nuvelara-kwint: cannot open System Settings: No such file or directory\n");
  EXPECT_EQ(scripts(h.web_view).size(), 1u);

  // With it: started with the pane's address, not waited for, and reaped (no zombie is left).
  macsim::desk().programs.insert("/usr/bin/open");
  testing::internal::CaptureStderr();
  post(h.web_view, "screen");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(macsim::desk().screen_capture_requests, 2);
  ASSERT_EQ(macsim::desk().spawned.size(), 2u);
  const auto& started = macsim::desk().spawned[1];
  EXPECT_EQ(started.path, "/usr/bin/open");
  EXPECT_EQ(started.args, (std::vector<std::string>{
                              "/usr/bin/open",
                              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"}));
  ASSERT_GT(started.pid, 0);
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    // Reaped by the program: the pid is no longer its child.
    reaped = waitpid(started.pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped);
  EXPECT_EQ(scripts(h.web_view).size(), 2u);
}

TEST_F(WebWindows, ANewLocalDateDuringAVisibleWindowPushesTheNewToday) {
  launch();
  show_stats();
  Held h = held(STATS_SLOT);
  macsim::step_timers();
  EXPECT_TRUE(scripts(h.web_view).empty());  // the same day: nothing
  *LAST_DAY.borrow_mut() = Date{std::chrono::year{2001}, std::chrono::month{1}, std::chrono::day{1}};
  macsim::step_timers();
  ASSERT_EQ(scripts(h.web_view).size(), 1u);
  EXPECT_NE(scripts(h.web_view)[0].find("\"today\":\"" + today() + "\""), std::string::npos);
}

TEST_F(WebWindows, WithoutStateTheReportIsEmptyAndMessagesStillWork) {
  launch();
  APP.borrow_mut()->reset();
  show_stats();
  Held h = held(STATS_SLOT);
  EXPECT_NE(macsim::web_view_state(h.web_view).html.find("var D = {};"), std::string::npos);
  post(h.web_view, "refresh");
  EXPECT_EQ(scripts(h.web_view), std::vector<std::string>{"window.update && window.update({});"});
}

TEST_F(WebWindows, MenuCommandsOpenBothWindows) {
  launch();
  macsim::pick({"Статистика…"});
  macsim::pick({"Настройки…"});
  EXPECT_TRUE(held(STATS_SLOT).window);
  EXPECT_TRUE(held(SETTINGS_SLOT).window);
  EXPECT_TRUE(data_file_exists());  // the statistics command saves first
}

TEST_F(WebWindows, StartUpSwitchesOpenStatisticsThenSettings) {
  setenv("NUVELARA_KWINT_OPEN_STATS", "", 1);
  setenv("NUVELARA_KWINT_OPEN_SETTINGS", "1", 1);
  launch();
  auto windows = macsim::desk_windows();
  std::vector<std::string> titles;
  for (auto& w : windows)
    if (!w.panel) titles.push_back(w.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Статистика", "Настройки"}));
}

TEST_F(WebWindows, SettingsWindowIsMadeOnceAndReloadedAtItsFrame) {
  launch();
  show_settings();
  Held first = held(SETTINGS_SLOT);
  auto w = info(first.window);
  EXPECT_EQ(w.title, "Настройки");
  EXPECT_EQ(w.style_mask, 32775u);  // not resizable
  EXPECT_EQ(w.frame.size.width, 460);
  EXPECT_EQ(w.frame.size.height, 720);
  EXPECT_EQ(w.min_size.width, 0);
  EXPECT_EQ(object_getClassName(first.bridge), std::string("NKSettingsBridge"));
  auto page = macsim::web_view_state(first.web_view);
  EXPECT_EQ(page.html, page_with_data(pages::settings_html(), settings_page_json(Settings{})));

  const CGRect moved{{30, 40}, {460, 720}};
  objc::send(first.window, "setFrame:display:", moved, BOOL(NO));
  post(first.web_view, "close");
  EXPECT_FALSE(info(first.window).visible);
  with_app([](App& app) { app.data.settings.durations.focus_min = 45; });
  show_settings();
  Held second = held(SETTINGS_SLOT);
  EXPECT_EQ(second.window, first.window);
  EXPECT_EQ(second.web_view, first.web_view);
  w = info(second.window);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.frame.origin.x, 30);
  EXPECT_EQ(w.frame.origin.y, 40);
  page = macsim::web_view_state(second.web_view);
  EXPECT_EQ(page.loads, 2);
  EXPECT_NE(page.html.find("\"title\":\"Фокус\",\"value\":45}"), std::string::npos);
}

TEST_F(WebWindows, SettingsMessagesStoreSaveAndRefreshOrDoNothing) {
  launch();
  show_settings();
  Held h = held(SETTINGS_SLOT);
  const int titles_before = macsim::desk().title_sets;
  for (std::string_view text : {"set:focus:31", "set:Focus:30", "set:focus", "SET:focus:30", "Close", "drag "})
    post(h.web_view, text);
  macsim::post_page_json(h.web_view, "\"set:focus:30\"");  // a string after all: accepted below
  EXPECT_TRUE(data_file_exists());
  EXPECT_EQ(read_data_file().settings.durations.focus_min, 30u);
  std::filesystem::remove(data_path());
  macsim::post_page_json(h.web_view, "30");
  macsim::post_page_json(h.web_view, "{\"set\":\"focus:30\"}");
  EXPECT_FALSE(data_file_exists());
  const int titles_after_invalid = macsim::desk().title_sets;
  EXPECT_EQ(titles_after_invalid, titles_before + 1);  // the one valid message refreshed

  with_app([](App& app) { app.data.settings.show_disc = false; });  // the time shows in the bar
  post(h.web_view, "set:focus:+35");
  EXPECT_EQ(read_data_file().settings.durations.focus_min, 35u);
  EXPECT_EQ(macsim::status_title(), " 35:00");
  EXPECT_EQ(macsim::desk().title_sets, titles_after_invalid + 1);

  // An equal value still saves and refreshes.
  std::filesystem::remove(data_path());
  post(h.web_view, "set:focus:35");
  EXPECT_TRUE(data_file_exists());
  EXPECT_EQ(macsim::desk().title_sets, titles_after_invalid + 2);
}

TEST_F(WebWindows, SettingsWithoutStateLoadNullAndStoreNothing) {
  launch();
  APP.borrow_mut()->reset();
  show_settings();
  Held h = held(SETTINGS_SLOT);
  EXPECT_NE(macsim::web_view_state(h.web_view).html.find("var D = null;"), std::string::npos);
  post(h.web_view, "set:focus:30");
  EXPECT_FALSE(data_file_exists());
}

}  // namespace
}  // namespace nk::test
