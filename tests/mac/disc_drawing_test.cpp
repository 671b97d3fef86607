// The disc's drawing, read back from macsim's recorded display list: the layers in order with their
// geometry and colours, what each timer state shows, and the backdrop of each material.
#include <cmath>
#include <optional>

#include "disc.hpp"
#include "disc_drawing.hpp"
#include "macsim/desk.hpp"
#include "shell_fixture.hpp"
#include "status_item.hpp"

namespace nk::test {
namespace {

using macsim::DisplayList;
using macsim::DrawOp;
using macsim::Figure;
using macsim::Rgba;
using Kind = DrawOp::Kind;

Record record_on(Date date) { return Record{date, "09:00", "09:25", 25, {}, 0}; }

// Fixture that launches the program and fixes `now_` once in set-up, so every case in a test
// measures deadlines and ages against the same instant.
class DiscDrawing : public Shell {
 protected:
  void SetUp() override {
    Shell::SetUp();
    launch();
    now_ = unix_now();
  }
  // Pins the app's followed_now to `now_` before recording, so a running deadline of now_ + 600
  // leaves exactly 600 s and shows "10:00". The disc is drawn 136 across with its centre at (68,
  // 68), and every geometry check below assumes that centre.
  DisplayList draw() const {
    (*APP.borrow_mut())->followed_now = now_;
    return macsim::record_drawing([] { draw_disc(136, 68, 68); });
  }
  double now_ = 0;
};

void expect_rgba(const Rgba& c, double r, double g, double b, double a, const std::string& what) {
  EXPECT_NEAR(c.r, r, 1e-9) << what;
  EXPECT_NEAR(c.g, g, 1e-9) << what;
  EXPECT_NEAR(c.b, b, 1e-9) << what;
  EXPECT_NEAR(c.a, a, 1e-9) << what;
}
// A circle of radius r about (68, 68) has the bounding rect origin 68 − r and side 2r; for r = 67
// that is origin (1, 1), size 134.
void expect_oval(const Figure& f, double r, const std::string& what) {
  EXPECT_EQ(f.kind, Figure::Kind::oval) << what;
  EXPECT_DOUBLE_EQ(f.rect.origin.x, 68 - r) << what;
  EXPECT_DOUBLE_EQ(f.rect.origin.y, 68 - r) << what;
  EXPECT_DOUBLE_EQ(f.rect.size.width, 2 * r) << what;
  EXPECT_DOUBLE_EQ(f.rect.size.height, 2 * r) << what;
}
// Exact rect match, for ovals such as the dots that are not centred on the disc.
void expect_oval_in(const Figure& f, const CGRect& r) {
  EXPECT_EQ(f.kind, Figure::Kind::oval);
  EXPECT_DOUBLE_EQ(f.rect.origin.x, r.origin.x);
  EXPECT_DOUBLE_EQ(f.rect.origin.y, r.origin.y);
  EXPECT_DOUBLE_EQ(f.rect.size.width, r.size.width);
  EXPECT_DOUBLE_EQ(f.rect.size.height, r.size.height);
}
// Arcs are always about (68, 68) and drawn clockwise, so a start of 90 and an end of −270 sweep
// the full 360°.
void expect_arc(const Figure& f, double r, double start, double end, const std::string& what) {
  EXPECT_EQ(f.kind, Figure::Kind::arc) << what;
  EXPECT_DOUBLE_EQ(f.center.x, 68) << what;
  EXPECT_DOUBLE_EQ(f.center.y, 68) << what;
  EXPECT_DOUBLE_EQ(f.radius, r) << what;
  EXPECT_NEAR(f.start, start, 1e-9) << what;
  EXPECT_NEAR(f.end, end, 1e-9) << what;
  EXPECT_TRUE(f.clockwise) << what;
}

TEST_F(DiscDrawing, AnIdleFocusDrawsItsLayersInOrder) {
  // Defaults: soft material, an idle 25-minute focus, no records.
  DisplayList ops = draw();
  // Eight ops: base, rim, gloss, four strokes and the time. An idle focus with no records has no
  // caption, dots, overflow or pulse.
  ASSERT_EQ(ops.size(), 8u);

  EXPECT_EQ(ops[0].kind, Kind::radial_gradient);  // base
  ASSERT_EQ(ops[0].path.figures.size(), 1u);
  expect_oval(ops[0].path.figures[0], 67, "base");
  expect_rgba(ops[0].start, 0, 0, 0, 0.28, "base centre");
  expect_rgba(ops[0].end, 0, 0, 0, 0.06, "base edge");
  EXPECT_EQ(ops[0].relative_center.x, 0);
  EXPECT_EQ(ops[0].relative_center.y, 0);

  EXPECT_EQ(ops[1].kind, Kind::linear_gradient);  // rim: an even-odd ring
  ASSERT_EQ(ops[1].path.figures.size(), 2u);
  // The outer edge at 67.5 and the inner at 65 leave a band 2.5 points wide.
  expect_oval(ops[1].path.figures[0], 67.5, "rim outside");
  expect_oval(ops[1].path.figures[1], 65, "rim inside");
  EXPECT_EQ(ops[1].path.winding, 1);
  EXPECT_EQ(ops[1].angle, -90);
  expect_rgba(ops[1].start, 1, 1, 1, 0.75, "rim top");
  expect_rgba(ops[1].end, 1, 1, 1, 0.12, "rim bottom");

  EXPECT_EQ(ops[2].kind, Kind::linear_gradient);  // gloss
  expect_oval(ops[2].path.figures.at(0), 65, "gloss");
  expect_rgba(ops[2].start, 1, 1, 1, 0.14, "gloss top");
  expect_rgba(ops[2].end, 1, 1, 1, 0.0, "gloss bottom");
  EXPECT_EQ(ops[2].angle, -90);

  // One row per stroke layer, in drawing order; they are ops[3] to ops[6].
  struct Stroke {
    const char* name;
    double width;
    long cap;
    Rgba color;
  };
  const Stroke strokes[] = {
      {"upper-left highlight", 2.5, 1, {1, 1, 1, 0.55}},
      {"lower-right highlight", 3.5, 1, {1, 1, 1, 0.22}},
      {"track", 8, 0, {1, 1, 1, 0.16}},
      {"progress", 5, 1, {1, 0.45, 0.09, 0.45}},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const DrawOp& op = ops[3 + i];
    const Stroke& s = strokes[i];
    EXPECT_EQ(op.kind, Kind::stroke) << s.name;
    EXPECT_EQ(op.path.line_width, s.width) << s.name;
    // Cap 0 is the track's flat cap, while the arcs use cap 1.
    EXPECT_EQ(op.path.line_cap, s.cap) << s.name;
    expect_rgba(op.color, s.color.r, s.color.g, s.color.b, s.color.a, s.name);
    ASSERT_EQ(op.path.figures.size(), 1u) << s.name;
  }
  // The upper-left highlight sweeps 45° clockwise from 160° to 115°, and the lower-right one
  // sweeps 55° from −20° to −75°.
  expect_arc(ops[3].path.figures[0], 61.5, 160, 115, "upper-left highlight");
  expect_arc(ops[4].path.figures[0], 62.5, -20, -75, "lower-right highlight");
  expect_oval(ops[5].path.figures[0], 55, "track");
  // With the timer idle, the progress arc is a whole ring starting at 90° and running clockwise to
  // −270°.
  expect_arc(ops[6].path.figures[0], 55, 90, -270, "progress: a closed ring");

  const DrawOp& time = ops[7];
  EXPECT_EQ(time.kind, Kind::text);
  EXPECT_EQ(time.text, "25:00");
  EXPECT_EQ(time.font_size, 31);
  EXPECT_EQ(time.font_weight, NSFontWeightLight);
  expect_rgba(time.color, 1, 1, 1, 0.97, "time");
  EXPECT_DOUBLE_EQ(time.at.x + time.size.width / 2, 68);  // centred on (cx, cy + 4)
  EXPECT_DOUBLE_EQ(time.at.y + time.size.height / 2, 72);
  ASSERT_TRUE(time.shadow.has_value());
  expect_rgba(time.shadow->color, 0, 0, 0, 0.55, "text shadow");
  EXPECT_EQ(time.shadow->blur, 8);
  EXPECT_EQ(time.shadow->offset.width, 0);
  // The shadow drops half a point with no sideways offset.
  EXPECT_EQ(time.shadow->offset.height, -0.5);
}

// What one drawing shows, found by the layers' own sizes.
struct Seen {
  std::optional<Figure> progress;  // the arc of radius 55
  Rgba progress_color;
  std::string time;
  double time_alpha = 0;
  std::optional<DrawOp> caption_op;
  std::string caption;
  double caption_alpha = 0;
  // dot_ops and dots are filled in step, in drawing order, so index i names the same dot in both.
  std::vector<DrawOp> dot_ops;
  std::vector<CGRect> dots;
  std::optional<DrawOp> overflow_op;
  std::string overflow;
  std::optional<DrawOp> pulse;
};
// Where a centred text sits: the middle of what drawAtPoint: covered.
CGPoint text_centre(const DrawOp& op) {
  // For example, a text drawn at x = 50 that is 36 wide has its centre at x = 68.
  return CGPoint{op.at.x + op.size.width / 2, op.at.y + op.size.height / 2};
}
// Sorts each op by its kind and the size of its first figure. A stroked arc of radius 55 is the
// progress arc; the track, also at 55, is an oval and is skipped. A stroked oval 128 wide is the
// pulse, a fill 4 wide is a dot, and text of size 31, 10 or 9 is the time, caption or overflow.
// Dots are collected; for the other fields a later match replaces an earlier one.
Seen look_at(const DisplayList& ops) {
  Seen s;
  for (const DrawOp& op : ops) {
    // Text ops carry no figures, so f stays null for them and only the font-size branches can
    // match.
    const Figure* f = op.path.figures.empty() ? nullptr : &op.path.figures[0];
    if (op.kind == Kind::stroke && f && f->kind == Figure::Kind::arc && f->radius == 55) {
      s.progress = *f;
      s.progress_color = op.color;
    } else if (op.kind == Kind::stroke && f && f->kind == Figure::Kind::oval && f->rect.size.width == 128) {
      s.pulse = op;
    } else if (op.kind == Kind::fill && f && f->rect.size.width == 4) {
      s.dot_ops.push_back(op);
      s.dots.push_back(f->rect);
    } else if (op.kind == Kind::text && op.font_size == 31) {
      s.time = op.text;
      s.time_alpha = op.color.a;
    } else if (op.kind == Kind::text && op.font_size == 10) {
      s.caption_op = op;
      s.caption = op.text;
      s.caption_alpha = op.color.a;
    } else if (op.kind == Kind::text && op.font_size == 9) {
      s.overflow_op = op;
      s.overflow = op.text;
    }
  }
  return s;
}

TEST_F(DiscDrawing, EachTimerStateShowsItsArcTimeAndCaption) {
  // NaN is the paused seconds stored for the "paused break without a number" case.
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Phase phase;
    nk::Run run;
    double left;  // running: seconds to the end; paused: seconds stored
    bool auto_paused;
    std::uint32_t focus_min;
    double secs_per_minute;
    std::optional<double> arc_end;  // none: no progress arc
    const char* time;
    double time_alpha;
    const char* caption;
  };
  // A focus arc sweeps the fraction left: with 600 of 1500 s left, the end is 90 − 144 = −54. A
  // break arc sweeps the fraction gone: 150 of 300 s left gives −90, and for the long break 225 s
  // left must be a quarter, so that phase is 900 s. Times round up (1499.2 → 25:00, 0.4 → 0:01),
  // and the arc vanishes between 1.6 and 1.5 s left. With one second per minute, a 25-minute focus
  // lasts 25 s, so 10 s left is 40 %.
  const Case cases[] = {
      {"idle focus", Phase::focus, Run::idle, 0, false, 25, 60, -270, "25:00", 0.97, ""},
      {"1499.2 s left", Phase::focus, Run::running, 1499.2, false, 25, 60, 90 - 360 * 1499.2 / 1500, "25:00", 0.97, ""},
      {"40 % left", Phase::focus, Run::running, 600, false, 25, 60, 90 - 360 * 0.4, "10:00", 0.97, ""},
      {"1.6 s left", Phase::focus, Run::running, 1.6, false, 25, 60, 90 - 360 * 1.6 / 1500, "0:02", 0.97, ""},
      {"1.5 s left: no arc", Phase::focus, Run::running, 1.5, false, 25, 60, std::nullopt, "0:02", 0.97, ""},
      {"0.4 s left", Phase::focus, Run::running, 0.4, false, 25, 60, std::nullopt, "0:01", 0.97, ""},
      {"deadline passed", Phase::focus, Run::running, -3, false, 25, 60, std::nullopt, "0:00", 0.97, ""},
      {"two hours", Phase::focus, Run::idle, 0, false, 120, 60, -270, "120:00", 0.97, ""},
      {"paused by the user", Phase::focus, Run::paused, 750, false, 25, 60, -90, "12:30", 0.55, ""},
      {"paused longer than the phase", Phase::focus, Run::paused, 2000, false, 25, 60, -270, "33:20", 0.55, ""},
      {"auto-paused", Phase::focus, Run::paused, 750, true, 25, 60, -90, "12:30", 0.55, "нет активности"},
      {"break just begun", Phase::short_break, Run::running, 300, false, 25, 60, std::nullopt, "5:00", 0.97, "перерыв"},
      {"break half over", Phase::short_break, Run::running, 150, false, 25, 60, -90, "2:30", 0.97, "перерыв"},
      {"idle break", Phase::short_break, Run::idle, 0, false, 25, 60, std::nullopt, "5:00", 0.97, "перерыв"},
      {"long break", Phase::long_break, Run::running, 225, false, 25, 60, 90 - 360 * 0.75, "3:45", 0.97,
       "длинный перерыв"},
      {"paused break without a number", Phase::short_break, Run::paused, nan, false, 25, 60, -270, "0:00", 0.55,
       "перерыв"},
      {"demo minutes", Phase::focus, Run::running, 10, false, 25, 1, 90 - 360 * 0.4, "0:10", 0.97, ""},
  };
  for (const Case& c : cases) {
    with_app([&](App& app) {
      app.engine.phase = c.phase;
      app.engine.durations.focus_min = c.focus_min;
      app.engine.secs_per_minute = c.secs_per_minute;
      app.auto_paused = c.auto_paused;
      // Running stores a deadline of now_ + left, paused stores the seconds left, and idle stores
      // zeros in both.
      app.engine.run_state =
          TimerState{c.run, c.run == Run::running ? now_ + c.left : 0, c.run == Run::paused ? c.left : 0};
    });
    Seen s = look_at(draw());
    if (c.arc_end) {
      ASSERT_TRUE(s.progress.has_value()) << c.name;
      EXPECT_NEAR(s.progress->end, *c.arc_end, 1e-6) << c.name;
      EXPECT_EQ(s.progress->start, 90) << c.name;
      bool focus = c.phase == Phase::focus;
      // A focus arc is orange (green 0.45) at alpha 0.45 when idle and 1.0 otherwise. A break arc
      // has green 1.0 and alpha 0.55.
      EXPECT_NEAR(s.progress_color.a, focus ? (c.run == Run::idle ? 0.45 : 1.0) : 0.55, 1e-9) << c.name;
      EXPECT_NEAR(s.progress_color.g, focus ? 0.45 : 1.0, 1e-9) << c.name;
    } else {
      EXPECT_FALSE(s.progress.has_value()) << c.name;
    }
    EXPECT_EQ(s.time, c.time) << c.name;
    EXPECT_NEAR(s.time_alpha, c.time_alpha, 1e-9) << c.name;
    EXPECT_EQ(s.caption, c.caption) << c.name;
    if (!s.caption.empty()) {
      EXPECT_NEAR(s.caption_alpha, c.auto_paused ? 0.7 : 0.5, 1e-9) << c.name;
      // White, medium weight, centred 30 points above the centre, over the time.
      expect_rgba(s.caption_op->color, 1, 1, 1, s.caption_alpha, c.name);
      EXPECT_EQ(s.caption_op->font_weight, NSFontWeightMedium) << c.name;
      EXPECT_DOUBLE_EQ(text_centre(*s.caption_op).x, 68) << c.name;
      // 98 is the centre 68 plus 30.
      EXPECT_DOUBLE_EQ(text_centre(*s.caption_op).y, 98) << c.name;
    }
  }
}

// The cases fit a width of 3 + 3·sin(π·age/2.6) and an alpha of 0.55·sin(π·age/2.6). The peak,
// width 6, comes at 1.3 s; at 0.65 s the angle is π/4. Past 2.6 s, or before the phase has ended,
// no pulse is drawn.
TEST_F(DiscDrawing, ThePulseSwellsAndFadesOverTwoPointSixSeconds) {
  struct Case {
    double age;
    std::optional<double> width;
  };
  const Case cases[] = {{1.3, 6.0}, {0.0, std::nullopt /* sin 0: drawn but invisible */}, {2.7, std::nullopt},
                        {-0.5, std::nullopt}, {0.65, 3 + 3 * std::sin(M_PI * 0.25)}};
  for (const Case& c : cases) {
    // The pulse's age is the time since the phase ended, so setting phase_ended_at = now_ − age
    // gives that age exactly.
    with_app([&](App& app) { app.phase_ended_at = now_ - c.age; });
    Seen s = look_at(draw());
    if (c.width) {
      ASSERT_TRUE(s.pulse.has_value()) << c.age;
      EXPECT_NEAR(s.pulse->path.line_width, *c.width, 1e-5) << c.age;
      EXPECT_NEAR(s.pulse->color.a, 0.55 * (*c.width - 3) / 3, 1e-5) << c.age;
      EXPECT_NEAR(s.pulse->color.g, 0.45, 1e-9) << c.age;
    } else if (c.age != 0.0) {
      EXPECT_FALSE(s.pulse.has_value()) << c.age;
    }
  }
}

TEST_F(DiscDrawing, TodaysRecordsShowAsDotsThenACount) {
  struct Case {
    std::size_t today;
    std::size_t yesterday;
    std::size_t dots;
    const char* overflow;
  };
  // Yesterday's records never count. Eleven today show eight dots and "+3".
  const Case cases[] = {{0, 3, 0, ""}, {1, 0, 1, ""}, {8, 2, 8, ""}, {11, 0, 8, "+3"}};
  Date today = date_of(local_date_time(now_));
  for (const Case& c : cases) {
    with_app([&](App& app) {
      app.data.history.clear();
      for (std::size_t i = 0; i < c.yesterday; ++i) app.data.history.push_back(record_on(add_days(today, -1)));
      for (std::size_t i = 0; i < c.today; ++i) app.data.history.push_back(record_on(today));
    });
    Seen s = look_at(draw());
    ASSERT_EQ(s.dots.size(), c.dots) << c.today;
    EXPECT_EQ(s.overflow, c.overflow) << c.today;
    if (c.dots == 8) {
      // The eight-dot row starts at 68 − 74/2 = 31, its last dot sits at 31 + 70 = 101, and its y
      // is 68 − 24 = 44.
      EXPECT_EQ(s.dots.front().origin.x, 31);  // a row 76 points wide, centred under the time
      EXPECT_EQ(s.dots.back().origin.x, 101);
      EXPECT_EQ(s.dots.front().origin.y, 44);
    }
    // 4-point orange dots 10 points from one to the next, in one row 24 points below the centre.
    const double row = 6.0 * (static_cast<double>(c.dots) - 1) + 4.0 * static_cast<double>(c.dots);
    for (std::size_t i = 0; i < s.dots.size(); ++i) {
      SCOPED_TRACE("dot " + std::to_string(i) + " of " + std::to_string(c.today));
      expect_oval_in(s.dot_ops[i].path.figures[0], {{68 - row / 2 + 10.0 * static_cast<double>(i), 44}, {4, 4}});
      expect_rgba(s.dot_ops[i].color, 1, 0.45, 0.09, 0.95, "dot");
    }
    if (s.overflow_op) {
      // Below the row of dots, not on it.
      expect_rgba(s.overflow_op->color, 1, 0.45, 0.09, 0.95, "overflow");
      EXPECT_EQ(s.overflow_op->font_weight, NSFontWeightMedium);
      EXPECT_DOUBLE_EQ(text_centre(*s.overflow_op).x, 68);
      // 35 is below the dots' row at y = 44.
      EXPECT_DOUBLE_EQ(text_centre(*s.overflow_op).y, 35);
    }
  }
}

TEST_F(DiscDrawing, WithoutAStateNothingIsDrawn) {
  // Once the app state is cleared, draw_disc records no ops at all.
  APP.borrow_mut()->reset();
  EXPECT_TRUE(draw().empty());
}

TEST_F(DiscDrawing, EveryObjectADrawMakesIsGoneByItsEnd) {
  // This state turns on every optional layer. The eight base ops plus the pulse (the phase ended 1
  // s ago), eight dots, "+3" and the "нет активности" caption make 19.
  with_app([&](App& app) {
    app.engine.run_state = TimerState{Run::running, now_ + 600, 0};
    app.auto_paused = true;
    app.phase_ended_at = now_ - 1;
    for (int i = 0; i < 11; ++i) app.data.history.push_back(record_on(date_of(local_date_time(now_))));
  });
  draw();  // classes and fonts the first draw looks up once
  const long before = macsim::live_objects();
  DisplayList ops = draw();  // no pool around it: the draw must let go of everything itself
  EXPECT_EQ(ops.size(), 19u);  // every layer, eight dots, the overflow and the caption
  EXPECT_EQ(macsim::live_objects(), before);
}

// The view's own drawRect: takes the diameter and centre from its bounds.
TEST_F(DiscDrawing, TheViewDrawsTheDiscOnceForSeveralRefreshes) {
  id view = macsim::find_view("NKDiscView");
  ASSERT_NE(view, nullptr);
  // Lets any draw pending from launch happen, so the draw count starts from a settled view.
  macsim::run_loop_turn();
  const int draws = macsim::view_info(view).draws;
  // Refreshes only mark the view as needing display; the next run-loop turn draws it once.
  for (int i = 0; i < 3; ++i) refresh_status_item();
  EXPECT_TRUE(macsim::view_info(view).needs_display);
  macsim::run_loop_turn();
  auto info = macsim::view_info(view);
  EXPECT_EQ(info.draws, draws + 1);
  ASSERT_FALSE(info.drawing.empty());
  // A 136-point bounds gives radius 67 about (68, 68), the same as draw_disc(136, 68, 68).
  expect_oval(info.drawing[0].path.figures.at(0), 67, "base from the bounds");
}

}  // namespace
}  // namespace nk::test
