// The disc panel: where start-up puts it, how it is made, and the menu's disc and material commands.
#include <cmath>

#include "../core/support.hpp"
#include "disc.hpp"
#include "macsim/desk.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using DiscPanelTest = Shell;

// Null once the UI handles have been reset.
id ui_panel() {
  auto ui = UI.borrow();
  return *ui ? (*ui)->panel.get() : nullptr;
}
id ui_disc_view() {
  auto ui = UI.borrow();
  return *ui ? (*ui)->disc_view.get() : nullptr;
}
// The backdrop is whichever subview of the disc's container is not the disc. It is null when the
// disc stands alone, as with the clear material.
id backdrop_of(id disc_view) {
  auto container = macsim::view_info(macsim::view_info(disc_view).superview);
  for (id v : container.subviews)
    if (v != disc_view) return v;
  return nullptr;
}

TEST_F(DiscPanelTest, PlacementKeepsAnOriginOnAScreenAndReplacesOneOnNone) {
  const double nan = std::nan("");
  const CGRect main{{0, 0}, {1440, 900}}, main_visible{{0, 0}, {1440, 875}}, second{{1440, -200}, {1920, 1080}};
  struct Case {
    const char* name;
    std::optional<std::array<double, 2>> saved;
    std::vector<CGRect> screens;
    std::optional<CGRect> visible;
    CGPoint expected;
  };
  // A saved origin is kept while the disc's centre (origin + 68) lies on some screen: 1372 + 68 =
  // 1440 sits on the right edge. Otherwise the result is the visible frame's top-right corner
  // minus 168, so 1440 − 168 = 1272 and 875 − 168 = 707; for the frame at (100, 50) that gives 932
  // and 582. With no main screen the result is the fixed (1272, 732).
  const Case cases[] = {
      {"on the main screen", std::array<double, 2>{100, 200}, {main}, main_visible, {100, 200}},
      {"centre on the top-right edge", std::array<double, 2>{1372, 832}, {main}, main_visible, {1372, 832}},
      {"centre on the bottom-left edge", std::array<double, 2>{-68, -68}, {main}, main_visible, {-68, -68}},
      {"centre just off the edge", std::array<double, 2>{1372.5, 832}, {main}, main_visible, {1272, 707}},
      {"on a second screen", std::array<double, 2>{2000, -100}, {main, second}, main_visible, {2000, -100}},
      {"its screen removed", std::array<double, 2>{2000, -100}, {main}, main_visible, {1272, 707}},
      {"nothing saved", std::nullopt, {main}, main_visible, {1272, 707}},
      {"not a number", std::array<double, 2>{nan, 100}, {main}, main_visible, {1272, 707}},
      {"a visible frame off the origin", std::nullopt, {main}, CGRect{{100, 50}, {1000, 700}}, {932, 582}},
      {"no main screen", std::array<double, 2>{5000, 5000}, {}, std::nullopt, {1272, 732}},
  };
  for (const Case& c : cases) {
    CGPoint at = disc_start_origin(c.saved, c.screens, c.visible);
    EXPECT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_EQ(at.y, c.expected.y) << c.name;
  }
}

// The replacement origin is used for the window only: both the app's data and the file keep (4000,
// 4000).
TEST_F(DiscPanelTest, StartUpPlacesThePanelFromTheSystemsScreensWithoutSavingTheReplacement) {
  Data data;
  data.disc_origin = std::array<double, 2>{4000, 4000};  // the display it was on is gone
  write_data_file(data);
  const std::string before = read_file(data_path());
  launch();
  auto info = macsim::window_info(ui_panel());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->frame.origin.x, 1272);
  EXPECT_EQ(info->frame.origin.y, 707);
  with_app([](App& app) { EXPECT_EQ(app.data.disc_origin, (std::array<double, 2>{4000, 4000})); });
  EXPECT_EQ(read_file(data_path()), before);
}

TEST_F(DiscPanelTest, WithoutAnyScreenThePanelGoesToTheFixedPlace) {
  // With every screen gone, placement falls to the fixed place from the "no main screen" case.
  macsim::desk().screens.clear();
  launch();
  EXPECT_EQ(macsim::window_info(ui_panel())->frame.origin.x, 1272);
  EXPECT_EQ(macsim::window_info(ui_panel())->frame.origin.y, 732);
}

TEST_F(DiscPanelTest, ThePanelFloatsOnEverySpaceAndNeverTakesTheKeyboard) {
  launch();
  id panel = ui_panel();
  id disc = ui_disc_view();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(disc, nullptr);
  auto w = *macsim::window_info(panel);
  EXPECT_TRUE(w.panel);
  EXPECT_EQ(w.style_mask, 128u);
  EXPECT_EQ(w.frame.size.width, 136);
  EXPECT_EQ(w.frame.size.height, 136);
  EXPECT_EQ(w.level, 3);
  EXPECT_EQ(w.collection_behavior, 337u);
  EXPECT_FALSE(w.opaque);
  EXPECT_EQ(w.background_name, "clear");
  EXPECT_TRUE(w.has_shadow);
  EXPECT_TRUE(w.floating_panel);
  EXPECT_FALSE(w.hides_on_deactivate);
  EXPECT_TRUE(w.becomes_key_only_if_needed);
  EXPECT_FALSE(w.released_when_closed);
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.key);
  EXPECT_EQ(w.shadow_invalidations, 1);  // once, after the first refresh

  auto container = macsim::view_info(w.content_view);
  EXPECT_EQ(container.class_name, "NSView");
  EXPECT_EQ(container.frame.size.width, 136);
  ASSERT_EQ(container.subviews.size(), 2u);
  EXPECT_EQ(container.subviews[1], disc);  // the disc in front of its backdrop
  auto view = macsim::view_info(disc);
  EXPECT_EQ(view.class_name, "NKDiscView");
  EXPECT_EQ(view.frame.origin.x, 0);
  EXPECT_EQ(view.frame.size.height, 136);
  EXPECT_EQ(objc::send<BOOL>(disc, "isOpaque"), NO);
  EXPECT_EQ(objc::send<BOOL>(disc, "acceptsFirstMouse:", static_cast<id>(nullptr)), YES);
  EXPECT_EQ(objc::send<BOOL>(disc, "isFlipped"), NO);
  EXPECT_EQ(DISC_VIEW_CLASS.ivars_size, 40u);

  auto backdrop = macsim::view_info(container.subviews[0]);  // the default material, soft
  EXPECT_TRUE(backdrop.effect);
  EXPECT_EQ(backdrop.material, 13);
  EXPECT_EQ(backdrop.blending, 0);
  EXPECT_EQ(backdrop.state, 1);
  EXPECT_DOUBLE_EQ(backdrop.alpha, 0.55);
  EXPECT_EQ(backdrop.frame.size.width, 136);
  ASSERT_EQ(backdrop.mask.size(), 1u);  // a black disc filling the mask image
  EXPECT_EQ(backdrop.mask[0].kind, macsim::DrawOp::Kind::fill);
  EXPECT_EQ(backdrop.mask[0].color.a, 1);
  EXPECT_EQ(backdrop.mask[0].path.figures.at(0).rect.size.width, 136);
}

// A hidden disc's panel still exists but is invisible. Menu command 7 toggles it, saves show_disc
// and moves the time between the menu bar and the disc.
TEST_F(DiscPanelTest, AHiddenDiscIsMadeButShownOnlyByTheMenuWhereItWas) {
  Data data;
  data.settings.show_disc = false;
  data.disc_origin = std::array<double, 2>{300, 400};
  write_data_file(data);
  launch();
  id panel = ui_panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(macsim::window_info(panel)->visible);
  EXPECT_EQ(macsim::status_title(), " 25:00");  // the time goes to the menu bar instead

  run_menu_command(7);
  EXPECT_TRUE(macsim::window_info(panel)->visible);
  EXPECT_EQ(macsim::window_info(panel)->frame.origin.x, 300);
  EXPECT_EQ(macsim::status_title(), "");
  EXPECT_TRUE(read_data_file().settings.show_disc);

  run_menu_command(7);  // hiding keeps the panel, its place and its view
  EXPECT_FALSE(macsim::window_info(panel)->visible);
  EXPECT_EQ(macsim::status_title(), " 25:00");
  EXPECT_FALSE(read_data_file().settings.show_disc);
  EXPECT_EQ(ui_panel(), panel);

  // With no app state, command 7 still shows the panel.
  APP.borrow_mut()->reset();  // no state: the command shows the disc
  run_menu_command(7);
  EXPECT_TRUE(macsim::window_info(panel)->visible);
}

TEST_F(DiscPanelTest, MaterialCommandsReplaceTheBackdropSaveAndRedrawWithoutARefresh) {
  Data data;
  data.settings.kwint = Kwint::frosted;
  write_data_file(data);
  launch();
  id disc = ui_disc_view();
  ASSERT_NE(backdrop_of(disc), nullptr);
  EXPECT_DOUBLE_EQ(macsim::view_info(backdrop_of(disc)).alpha, 1.0);
  struct Case {
    long tag;
    Kwint saved;
    std::optional<double> alpha;  // none: no backdrop
  };
  // Tag 21000 is clear, with no backdrop; 21001 is soft at alpha 0.55; 21002 is frosted at alpha
  // 1.0. Soft is chosen twice on purpose, to check that a repeat still replaces the backdrop.
  const Case cases[] = {{21000, Kwint::clear, std::nullopt}, {21001, Kwint::soft, 0.55},
                        {21001, Kwint::soft, 0.55}, {21002, Kwint::frosted, 1.0}};
  for (const Case& c : cases) {
    // Lets any pending draw run first, so needs_display afterwards comes from this command.
    macsim::run_loop_turn();
    id old = backdrop_of(disc);
    const int shadows = macsim::window_info(ui_panel())->shadow_invalidations;
    const int titles = macsim::desk().title_sets;
    run_menu_command(c.tag);
    id now = backdrop_of(disc);
    EXPECT_EQ(read_data_file().settings.kwint, c.saved) << c.tag;
    EXPECT_EQ(macsim::view_info(macsim::view_info(disc).superview).subviews.size(), c.alpha ? 2u : 1u) << c.tag;
    if (c.alpha) {
      ASSERT_NE(now, nullptr) << c.tag;
      EXPECT_NE(now, old) << c.tag;  // the same material again is a new, identical backdrop
      EXPECT_DOUBLE_EQ(macsim::view_info(now).alpha, *c.alpha) << c.tag;
    }
    EXPECT_TRUE(macsim::view_info(disc).needs_display) << c.tag;
    // Each command invalidates the panel's shadow exactly once and sets no status title.
    EXPECT_EQ(macsim::window_info(ui_panel())->shadow_invalidations, shadows + 1) << c.tag;
    EXPECT_EQ(macsim::desk().title_sets, titles) << c.tag;
  }
}

TEST_F(DiscPanelTest, ReplacedBackdropsAreLetGo) {
  launch();
  // Switching to soft first puts a backdrop in the baseline, so after cycling back to soft the
  // count must match.
  run_menu_command(21001);
  const long before = macsim::live_objects();
  for (long tag : {21002l, 21000l, 21001l}) run_menu_command(tag);
  EXPECT_EQ(macsim::live_objects(), before);
}

}  // namespace
}  // namespace nk::test
