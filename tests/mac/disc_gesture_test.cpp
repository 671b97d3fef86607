// Clicking, dragging and right-clicking the disc with macsim's pointer, as a person would.
#include <cmath>

#include "disc.hpp"
#include "macsim/desk.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

// Fixture that starts the program with the disc at (400, 300), then deletes the data file so a
// later save shows as the file existing again.
class DiscGesture : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    Data data;
    data.disc_origin = std::array<double, 2>{400, 300};
    write_data_file(data);
    launch();
    std::filesystem::remove(data_path());  // so any save shows
  }
  static id panel() {
    auto ui = UI.borrow();
    return (*ui)->panel.get();
  }
  // The panel's frame origin as macsim records it, which is what a drag moves.
  static CGPoint origin() { return macsim::window_info(panel())->frame.origin; }
  // Press at the centre, move through the offsets, release.
  static void gesture(const std::vector<CGPoint>& moves) {
    CGPoint at = disc_centre();
    macsim::mouse_press(at);
    // Each offset is measured from the press point, not from the previous move.
    for (CGPoint d : moves) macsim::mouse_move({at.x + d.x, at.y + d.y});
    macsim::mouse_release();
  }
  nk::Run run_state() {
    nk::Run r = nk::Run::idle;
    with_app([&](App& app) { r = app.engine.run_state.run; });
    return r;
  }
};

// Cases run in order on one panel, each starting where the last left it. A click toggles the run
// state, and only a move of 3 points or more from the press becomes a drag. Once it is a drag, it
// stays one: the panel ends at the last offset even after coming back within 3, as in (1, 0).
TEST_F(DiscGesture, ShortMovesClickAndThreePointsDrag) {
  struct Case {
    const char* name;
    std::vector<CGPoint> moves;
    bool click;
    CGPoint moved_by;
  };
  const Case cases[] = {
      {"no movement", {}, true, {0, 0}},
      {"2.9 points", {{1, 1}, {2.9, 0}}, true, {0, 0}},
      {"2.9 points up and back", {{0, 2.9}, {0, 0}, {-2.9, 0}}, true, {0, 0}},
      {"exactly 3 points", {{3, 0}}, false, {3, 0}},
      {"exactly 3 points down", {{0, 1}, {0, -3}}, false, {0, -3}},
      {"3 points then back within 3", {{3, 0}, {1, 0}}, false, {1, 0}},
      {"a long drag", {{10, -5}, {40, -30}}, false, {40, -30}},
      {"a click after a drag", {}, true, {0, 0}},  // each press forgets the drag before it
  };
  for (const Case& c : cases) {
    nk::Run before = run_state();
    CGPoint start = origin();
    gesture(c.moves);
    EXPECT_EQ(run_state() != before, c.click) << c.name;
    EXPECT_EQ(origin().x, start.x + c.moved_by.x) << c.name;
    EXPECT_EQ(origin().y, start.y + c.moved_by.y) << c.name;
    // A drag stores the new origin both in the app's data and in the saved file.
    if (!c.click) {
      with_app([&](App& app) {
        EXPECT_EQ(app.data.disc_origin, (std::array<double, 2>{origin().x, origin().y})) << c.name;
      });
      EXPECT_EQ(read_data_file().disc_origin, (std::array<double, 2>{origin().x, origin().y})) << c.name;
    }
  }
}

TEST_F(DiscGesture, AClickStartsThenPausesWithTheirChimesAndRefreshesTheStatusItem) {
  // The first click starts the focus, and the second pauses it.
  gesture({});
  EXPECT_EQ(run_state(), Run::running);
  EXPECT_EQ(macsim::status_title(), " 25:00");  // refreshed: a running focus shows its time
  gesture({});
  EXPECT_EQ(run_state(), Run::paused);
  EXPECT_EQ(macsim::status_image(), "pause.circle");
  EXPECT_EQ(chimes(2), (std::vector<Sound>{Sound::start, Sound::pause}));
  // Clicks leave the stored origin alone: it is either unset or still 400.
  with_app([](App& app) { EXPECT_FALSE(app.data.disc_origin.has_value() && (*app.data.disc_origin)[0] != 400); });
}

TEST_F(DiscGesture, ADragBackToItsStartStillStoresAndSavesTheOrigin) {
  with_app([](App& app) { app.data.disc_origin.reset(); });
  // The drag passes 3 points, so it stays a drag even though it ends at the start. The origin is
  // then stored and saved while the timer stays idle and no chime plays.
  gesture({{5, 0}, {20, 10}, {0, 0}});
  EXPECT_EQ(run_state(), Run::idle);
  EXPECT_EQ(origin().x, 400);
  ASSERT_TRUE(data_file_exists());
  EXPECT_EQ(read_data_file().disc_origin, (std::array<double, 2>{400, 300}));
  EXPECT_TRUE(chimes().empty());
}

TEST_F(DiscGesture, WithoutAStateAClickOnlyRefreshesAndADragIsNotStored) {
  // With no app state, a click changes nothing and a drag moves the panel without storing or
  // saving its origin.
  APP.borrow_mut()->reset();
  gesture({});
  gesture({{10, 10}});
  EXPECT_EQ(origin().x, 410);  // the panel moved all the same
  EXPECT_FALSE(data_file_exists());
  EXPECT_TRUE(chimes().empty());
}

TEST_F(DiscGesture, AViewWithoutAWindowDragsNothing) {
  // A disc view that belongs to no window, driven by calling its handlers directly with pointer
  // positions set on the desk.
  objc::Owned hold =
      objc::make_instance(DISC_VIEW_CLASS, register_disc_view_class, "initWithFrame:", CGRect{{0, 0}, {136, 136}});
  id view = hold.get();
  macsim::desk().mouse = {10, 10};
  disc_mouse_down(view);
  macsim::desk().mouse = {50, 10};
  disc_mouse_dragged(view);
  disc_mouse_up(view);  // a drag's end stores the panel's origin, which has not moved
  EXPECT_EQ(origin().x, 400);
  EXPECT_EQ(run_state(), Run::idle);
}

TEST_F(DiscGesture, TheContextMenuShowsTheStateOfTheMomentAndActsLikeTheStatusMenu) {
  std::string status_menu;
  {
    // Describes the status menu inside a pool, so its objects are released before the count of
    // live objects is taken.
    objc::AutoreleasePool pool;
    status_menu = macsim::describe_menu(macsim::open_status_menu());
  }
  macsim::right_click(disc_centre());
  const long before = macsim::live_objects();  // the last event stays the application's current one
  macsim::right_click(disc_centre());
  auto titles = [] {
    std::vector<std::string> out;
    for (auto& l : macsim::last_context_menu()) out.push_back(l.title);
    return out;
  };
  // Reports whether the last context menu has an entry with exactly this title.
  auto has = [&](const std::string& t) {
    auto all = titles();
    return std::find(all.begin(), all.end(), t) != all.end();
  };
  EXPECT_TRUE(has("Начать фокус"));
  // The same menu as the status menu's, every entry with an action aimed at the delegate.
  EXPECT_EQ(macsim::describe_menu(macsim::last_context_menu()), status_menu);
  for (auto& line : macsim::last_context_menu()) {
    EXPECT_TRUE(!line.has_action || line.has_target) << line.title;
  }

  gesture({});
  // The right-click menu's Pause acts on the focus the click just started.
  macsim::right_click(disc_centre(), {"Пауза"});
  EXPECT_EQ(run_state(), Run::paused);
  EXPECT_EQ(macsim::status_image(), "pause.circle");
  EXPECT_EQ(chimes(2), (std::vector<Sound>{Sound::start, Sound::pause}));
  EXPECT_EQ(macsim::live_objects(), before);  // each right click's menu was let go

  // Path through a submenu: the material entry under "Квинт".
  macsim::right_click(disc_centre(), {"Квинт", "Прозрачное"});
  EXPECT_EQ(read_data_file().settings.kwint, Kwint::clear);
  macsim::right_click(disc_centre(), {"Скрыть плавающий таймер"});
  EXPECT_FALSE(macsim::window_info(panel())->visible);
}

TEST_F(DiscGesture, WithoutHandlesARightClickShowsNoMenu) {
  // Holds its own reference to the panel across the reset of the UI handles.
  objc::Owned keep_panel = objc::Owned::retain(panel());
  UI.borrow_mut()->reset();
  macsim::right_click(disc_centre());
  EXPECT_TRUE(macsim::last_context_menu().empty());
}

}  // namespace
}  // namespace nk::test
