// The disc's layers, back to front, and its backdrop. Everything is made afresh on each draw and
// let go at its end.
#include "disc_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "nk/appkit_values.hpp"
#include "clock.hpp"
#include "engine.hpp"

namespace nk {
namespace {

struct Material {
  double centre_alpha;
  double edge_alpha;
};
// The code after the switch gives a value outside the three enumerators the soft values.
Material material_of(Kwint kwint) {
  switch (kwint) {
    case Kwint::clear: return {0.34, 0.07};
    case Kwint::soft: return {0.28, 0.06};
    case Kwint::frosted: return {0.18, 0.04};
  }
  return {0.28, 0.06};
}

// How long, in seconds, the ring pulses after an automatic phase change.
constexpr double pulse_secs = 2.6;

// These colours and the paths below are autoreleased. They live until the pool in draw_disc drains
// at the end of the draw.
id srgb(double r, double g, double b, double a) {
  return objc::require(objc::send<id>(objc::cls("NSColor"), "colorWithSRGBRed:green:blue:alpha:", r, g, b, a),
                       "colorWithSRGBRed:green:blue:alpha:");
}
id orange(double a) { return srgb(1.0, 0.45, 0.09, a); }
id white(double a) { return srgb(1.0, 1.0, 1.0, a); }
id black(double a) { return srgb(0.0, 0.0, 0.0, a); }
// Unlike white, which builds an sRGB white, this takes the system whiteColor with the given alpha.
id white_color(double a) {
  id white = objc::require(objc::send<id>(objc::cls("NSColor"), "whiteColor"), "whiteColor");
  return objc::require(objc::send<id>(white, "colorWithAlphaComponent:", a), "colorWithAlphaComponent:");
}

// Example: circle(68, 68, 10) gives {{58, 58}, {20, 20}}.
CGRect circle(double cx, double cy, double r) { return CGRect{{cx - r, cy - r}, {2 * r, 2 * r}}; }
id oval(CGRect rect) {
  return objc::require(objc::send<id>(objc::cls("NSBezierPath"), "bezierPathWithOvalInRect:", rect),
                       "bezierPathWithOvalInRect:");
}
// Angles are in degrees from the +x axis. With clockwise YES, the arc runs from start down to end;
// for example 90 to 0 is the quarter from the top to the right.
id arc(double cx, double cy, double r, double start, double end) {
  id path = objc::require(objc::send<id>(objc::cls("NSBezierPath"), "bezierPath"), "bezierPath");
  objc::send(path, "appendBezierPathWithArcWithCenter:radius:startAngle:endAngle:clockwise:", CGPoint{cx, cy}, r,
             start, end, BOOL(YES));
  return path;
}
void stroke(id path, double width, id color, bool round_caps) {
  objc::send(path, "setLineWidth:", width);
  if (round_caps) objc::send(path, "setLineCapStyle:", NSLineCapStyleRound);
  objc::send(color, "setStroke");
  objc::send(path, "stroke");
}

// A gradient that cannot be made leaves its layer out.
objc::Owned gradient(id from, id to) {
  // alloc/init returns an owned reference; an empty Owned means the gradient could not be made.
  return objc::Owned::adopt(objc::send<id>(objc::alloc("NSGradient"), "initWithStartingColor:endingColor:", from, to));
}
void fill_linear(id path, id from, id to, double angle) {
  objc::Owned g = gradient(from, to);
  if (g) objc::send(g.get(), "drawInBezierPath:angle:", path, angle);
}

// Monospaced digits keep the time text from shifting sideways as its digits change.
id font(double size, double weight) {
  return objc::require(objc::send<id>(objc::cls("NSFont"), "monospacedDigitSystemFontOfSize:weight:", size, weight),
                       "monospacedDigitSystemFontOfSize:weight:");
}

// fmax and fmin pass over NaN: a remaining time that is not a number counts as none left.
double clamp01(double x) { return std::fmin(std::fmax(x, 0.0), 1.0); }

// What the drawing reads from the state, copied while the state is borrowed.
struct Look {
  Kwint kwint;
  Phase phase;
  Run run;
  double remaining;
  double total;
  std::optional<double> phase_ended_at;
  bool auto_paused;
  std::size_t today_records;
};

// Layers are painted back to front, each over the last. R is the disc radius, and every ring is
// placed by its inset from R.
void draw_layers(const Look& s, double d, double cx, double cy, double now) {
  const double R = d / 2;
  const Material m = material_of(s.kwint);

  // Base: radial, darkest at the centre.
  if (objc::Owned g = gradient(black(m.centre_alpha), black(m.edge_alpha)))
    objc::send(g.get(), "drawInBezierPath:relativeCenterPosition:", oval(circle(cx, cy, R - 1)), CGPoint{0, 0});
  // Rim: a 2.5-point ring lit from the top.
  id rim = oval(circle(cx, cy, R - 0.5));
  // The inner oval with the even-odd rule leaves only the ring between R − 0.5 and R − 3 to be
  // filled.
  objc::send(rim, "appendBezierPathWithOvalInRect:", circle(cx, cy, R - 3));
  objc::send(rim, "setWindingRule:", NSWindingRuleEvenOdd);
  // An angle of −90 runs the gradient from top to bottom, so the ring is brightest at the top.
  fill_linear(rim, white(0.75), white(0.12), -90);
  // Inner gloss.
  fill_linear(oval(circle(cx, cy, R - 3)), white(0.14), white(0.0), -90);
  // Highlights, upper left and lower right.
  stroke(arc(cx, cy, R - 6.5, 160, 115), 2.5, white(0.55), true);
  stroke(arc(cx, cy, R - 5.5, -20, -75), 3.5, white(0.22), true);
  // Track.
  stroke(oval(circle(cx, cy, R - 13)), 8, white_color(0.16), false);
  // Progress: empties during focus, fills during breaks.
  double f = 0;
  id progress_color = nullptr;
  // While focus is idle, the ring is full and faded whatever time remains. Example: focus with 300
  // of 1500 s left gives f = 0.2 and an arc from 90° to 18°. A break with all 300 s left gives f =
  // 0.
  if (s.phase == Phase::focus && s.run == Run::idle) {
    f = 1;
    progress_color = orange(0.45);
  } else if (s.phase == Phase::focus) {
    f = clamp01(s.remaining / s.total);
    progress_color = orange(1.0);
  } else {
    f = 1 - clamp01(s.remaining / s.total);
    progress_color = white_color(0.55);
  }
  // Near zero the arc is skipped, since round caps would still draw a dot.
  if (f > 0.001) stroke(arc(cx, cy, R - 13, 90, 90 - 360 * f), 5, progress_color, true);
  // Pulse after an automatic phase change.
  if (s.phase_ended_at) {
    // p is the fraction of the 2.6 s pulse that has passed. sin(πp) rises from 0 to 1 and back, so
    // the width goes 3 → 6 → 3 and the alpha 0 → 0.55 → 0. Example: p = 0.5 gives width 6 and
    // alpha 0.55. Before the end time, or after 2.6 s, nothing is drawn.
    double p = (now - *s.phase_ended_at) / pulse_secs;
    if (p >= 0 && p < 1) {
      double sw = std::sin(std::numbers::pi * p);
      stroke(oval(circle(cx, cy, R - 4)), 3 + 3 * sw, orange(0.55 * sw), false);
    }
  }
  // Remaining time, dimmed while paused.
  draw_centered_text(remaining_text(s.remaining), font(31, NSFontWeightLight),
                     white_color(s.run == Run::paused ? 0.55 : 0.97), cx, cy + 4);
  // One dot per focus interval finished today, at most eight, then the count of the rest.
  if (s.today_records > 0) {
    // Dots are 4 points wide with 6-point gaps. Example: 3 records give w = 6·2 + 4·3 = 24 and
    // dots at cx − 12, cx − 2 and cx + 8. Ten records draw eight dots and "+2".
    std::size_t k = std::min<std::size_t>(s.today_records, 8);
    double w = 6.0 * static_cast<double>(k - 1) + 4.0 * static_cast<double>(k);
    double x0 = cx - w / 2;
    id dot_color = orange(0.95);
    objc::send(dot_color, "setFill");
    for (std::size_t i = 0; i < k; ++i)
      objc::send(oval(CGRect{{x0 + 10.0 * static_cast<double>(i), cy - 24}, {4, 4}}), "fill");
    if (s.today_records > 8) {
      // Appended rather than `"+" + std::to_string(...)`: GCC 12 at -O3 misreads that insert as an
      // overlapping copy (-Wrestrict).
      std::string more = "+";
      more += std::to_string(s.today_records - 8);
      draw_centered_text(more, font(9, NSFontWeightMedium), orange(0.95), cx, cy - 33);
    }
  }
  // Caption.
  const char* caption = nullptr;
  // The automatic-pause caption wins over the phase and is drawn brighter. Focus without an
  // automatic pause has no caption.
  double caption_alpha = 0.5;
  if (s.auto_paused) {
    caption = "нет активности";
    caption_alpha = 0.7;
  } else if (s.phase == Phase::long_break) {
    caption = "длинный перерыв";
  } else if (s.phase == Phase::short_break) {
    caption = "перерыв";
  }
  if (caption) draw_centered_text(caption, font(10, NSFontWeightMedium), white_color(caption_alpha), cx, cy + 30);
}

}  // namespace

// Everything is copied into Look under a single borrow of APP, so the drawing itself reads no
// state. Before the state exists, nothing is drawn.
void draw_disc(double d, double cx, double cy) {
  auto cell = APP.borrow();
  if (!*cell) return;
  const App& app = **cell;
  const double now = app.followed_now;
  Look look{app.data.settings.kwint, app.engine.phase, app.engine.run_state.run,
            remaining_secs(app.engine, now), phase_secs(app.engine, app.engine.phase),
            app.phase_ended_at, app.auto_paused, 0};
  // None before the wall clock is first read: no record is today's.
  const std::optional<Date> today = followed_date(app);
  // A record counts when its date equals today; with today empty, none does.
  look.today_records = static_cast<std::size_t>(
      std::count_if(app.data.history.begin(), app.data.history.end(), [&](const Record& r) { return r.date == today; }));
  objc::AutoreleasePool pool;
  draw_layers(look, d, cx, cy, now);
}

// The text's measured size is centred on (x, y), with a soft dark shadow below it.
void draw_centered_text(std::string_view text, id font, id color, double x, double y) {
  objc::Owned shadow = objc::Owned::adopt(objc::require(objc::send<id>(objc::cls("NSShadow"), "new"), "NSShadow new"));
  objc::send(shadow.get(), "setShadowColor:", black(0.55));
  objc::send(shadow.get(), "setShadowBlurRadius:", 8.0);
  objc::send(shadow.get(), "setShadowOffset:", CGSize{0, -0.5});
  // Keys and values pair by index, and the count of 3 must match both arrays.
  id keys[] = {NSFontAttributeName, NSForegroundColorAttributeName, NSShadowAttributeName};
  id values[] = {font, color, shadow.get()};
  id attributes = objc::require(objc::send<id>(objc::cls("NSDictionary"), "dictionaryWithObjects:forKeys:count:",
                                               static_cast<const id*>(values), static_cast<const id*>(keys), 3ul),
                                "dictionaryWithObjects:forKeys:count:");
  objc::Owned string = objc::ns_string(text);
  objc::Owned attributed = objc::Owned::adopt(objc::require(
      objc::send<id>(objc::alloc("NSAttributedString"), "initWithString:attributes:", string.get(), attributes),
      "NSAttributedString initWithString:attributes:"));
  CGSize size = objc::send<CGSize>(attributed.get(), "size");
  objc::send(attributed.get(), "drawAtPoint:", CGPoint{x - size.width * 0.5, y - size.height * 0.5});
}

// Every subview but the disc view is removed first. Calling this again for another kwint replaces
// the backdrop instead of stacking a second one. Clear ends with no backdrop; soft gets alpha
// 0.55, frosted 1.0.
void install_disc_backdrop(id container, id disc_view, Kwint kwint) {
  objc::AutoreleasePool pool;
  id subviews = objc::send<id>(container, "subviews");
  unsigned long count = objc::send<unsigned long>(subviews, "count");
  for (unsigned long i = 0; i < count; ++i) {
    id view = objc::send<id>(subviews, "objectAtIndex:", i);
    if (view != disc_view) objc::send(view, "removeFromSuperview");
  }
  if (kwint == Kwint::clear) return;
  double alpha = kwint == Kwint::soft ? 0.55 : 1.0;
  CGRect bounds = objc::send<CGRect>(container, "bounds");
  objc::Owned backdrop = objc::Owned::adopt(objc::require(
      objc::send<id>(objc::alloc("NSVisualEffectView"), "initWithFrame:", bounds), "NSVisualEffectView initWithFrame:"));
  objc::send(backdrop.get(), "setMaterial:", NSVisualEffectMaterialHUDWindow);
  objc::send(backdrop.get(), "setBlendingMode:", NSVisualEffectBlendingModeBehindWindow);
  objc::send(backdrop.get(), "setState:", NSVisualEffectStateActive);
  // A round mask the size of the container.
  double w = bounds.size.width;
  // The mask is w by w, taken from the width alone, so it matches a square container. It is a
  // black-filled circle on a transparent image, which limits the blur to the disc.
  objc::Owned mask = objc::Owned::adopt(
      objc::require(objc::send<id>(objc::alloc("NSImage"), "initWithSize:", CGSize{w, w}), "NSImage initWithSize:"));
  objc::send(mask.get(), "lockFocus");
  objc::send(objc::require(objc::send<id>(objc::cls("NSColor"), "blackColor"), "blackColor"), "set");
  objc::send(oval(CGRect{{0, 0}, {w, w}}), "fill");
  objc::send(mask.get(), "unlockFocus");
  objc::send(backdrop.get(), "setMaskImage:", mask.get());
  objc::send(backdrop.get(), "setAlphaValue:", alpha);
  // Placed below the disc view, so the disc is drawn over the blur.
  objc::send(container, "addSubview:positioned:relativeTo:", backdrop.get(), NSWindowBelow, disc_view);
}

}  // namespace nk
