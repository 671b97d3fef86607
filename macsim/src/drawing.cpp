// The graphics context and what draws into it: NSColor, NSImage's focus, and the recording of
// drawing as a display list per view.
#include <cmath>

#include "views.hpp"

namespace macsim {
namespace {

// Where drawing goes now; nil outside drawRect: and lockFocus, where drawing stops the program.
DisplayList* recording = nullptr;

// The current fill and stroke colours; path_fill and path_stroke read them at the moment of the
// call, and only NSColor set, setFill and setStroke change them, each of which needs a context.
struct Pen {
  Rgba fill{0, 0, 0, 1};
  Rgba stroke{0, 0, 0, 1};
};
Pen pen;
// A context starts with black for fill and stroke; closing it gives back the colours of the one before.
std::vector<Pen>& saved_pens() {
  // Allocated with new and never deleted, so the vector stays usable even during static
  // destruction.
  static auto* p = new std::vector<Pen>;
  return *p;
}

// Fails instead of returning null, so every caller can dereference the result directly.
ColorBody* cb(id self) {
  auto* b = body_of<ColorBody>(self);
  if (!b) fail("not a colour");
  return b;
}

bool unit(double v) { return v >= 0 && v <= 1; }

// Only clearColor, whiteColor and blackColor pass a name; colours made from components or a new
// alpha keep the empty default.
id make_color(Rgba c, const char* name = "") {
  auto* b = new ColorBody;
  b->rgba = c;
  b->name = name;
  return autorelease(make("NSColor", b));
}
id color_srgb(id, SEL, double r, double g, double b, double a) {
  if (!unit(r) || !unit(g) || !unit(b) || !unit(a))
    fail("colorWithSRGBRed:green:blue:alpha: with a component outside 0...1");
  return make_color({r, g, b, a});
}
id color_clear(id, SEL) { return make_color({0, 0, 0, 0}, "clear"); }
id color_white(id, SEL) { return make_color({1, 1, 1, 1}, "white"); }
id color_black(id, SEL) { return make_color({0, 0, 0, 1}, "black"); }
// Keeps red, green and blue and replaces only alpha, so whiteColor with 0.5 gives {1, 1, 1, 0.5},
// unnamed.
id color_with_alpha(id self, SEL, double a) {
  if (!unit(a)) fail("colorWithAlphaComponent: outside 0...1");
  Rgba c = cb(self)->rgba;
  c.a = a;
  return make_color(c);
}
double color_alpha(id self, SEL) { return cb(self)->rgba.a; }
// recording is non-null only while a RecordingScope is open, so this fails for any colour or
// drawing call made outside one.
void need_context(const char* call) {
  if (!recording) fail(std::string(call) + " with no graphics context (outside drawRect: and lockFocus)");
}
// Sets fill and stroke together; setFill and setStroke below each change one.
void color_set(id self, SEL) {
  need_context("NSColor set");
  pen.fill = pen.stroke = cb(self)->rgba;
}
void color_set_fill(id self, SEL) {
  need_context("NSColor setFill");
  pen.fill = cb(self)->rgba;
}
void color_set_stroke(id self, SEL) {
  need_context("NSColor setStroke");
  pen.stroke = cb(self)->rgba;
}

ImageBody* ib(id self) {
  auto* b = body_of<ImageBody>(self);
  if (!b) fail("not an image");
  return b;
}
id image_init_size(id self, SEL, CGSize size) {
  // Written as a negated >= so that NaN also fails; a zero width or height is accepted.
  if (!(size.width >= 0) || !(size.height >= 0)) fail("NSImage initWithSize: with a negative or NaN size");
  ib(self)->size = size;
  return self;
}
CGSize image_get_size(id self, SEL) { return ib(self)->size; }

// Each lockFocus opens a recording scope on the image; unlockFocus closes the latest one.
std::vector<std::pair<id, RecordingScope*>>& focus_stack() {
  static auto* s = new std::vector<std::pair<id, RecordingScope*>>;
  return *s;
}
// The image is retained while focused so it outlives its open scope. The scope points recording at
// the image's own list without clearing it, so a second lockFocus and unlockFocus pair appends to
// the earlier drawing, with the pen reset to black.
void image_lock_focus(id self, SEL) {
  auto* b = ib(self);
  if (b->focused) fail("NSImage lockFocus on an image that already has the focus");
  if (!b->symbol.empty()) fail("NSImage lockFocus on a symbol image");
  b->focused = true;
  retain(self);
  focus_stack().emplace_back(self, new RecordingScope(&b->drawing));
}
// Only the innermost lockFocus can be closed, which keeps scopes ending in the reverse order they
// began. The scope is deleted first to restore the previous recording and pen, and release comes
// last because ib(self) still needs the image.
void image_unlock_focus(id self, SEL) {
  auto& stack = focus_stack();
  if (stack.empty() || stack.back().first != self) fail("NSImage unlockFocus without its lockFocus");
  delete stack.back().second;
  stack.pop_back();
  ib(self)->focused = false;
  release(self);
}

struct PathBody : Body {
  Path path;
};
PathBody* pb(id self) {
  auto* b = body_of<PathBody>(self);
  if (!b) fail("not a bezier path");
  return b;
}
// isfinite rejects both NaN and infinities in any of the four fields.
bool finite_rect(CGRect r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}
Figure oval(CGRect r) {
  if (!finite_rect(r)) fail("NSBezierPath oval in a rectangle that is not finite");
  Figure f;
  f.kind = Figure::Kind::oval;
  f.rect = r;
  return f;
}
id path_new(id, SEL) { return autorelease(make("NSBezierPath", new PathBody)); }
id path_with_oval(id, SEL, CGRect r) {
  auto* b = new PathBody;
  b->path.figures.push_back(oval(r));
  return autorelease(make("NSBezierPath", b));
}
void path_append_oval(id self, SEL, CGRect r) { pb(self)->path.figures.push_back(oval(r)); }
// Only finiteness is checked: the radius may be negative, and the angles and direction are stored
// as given.
void path_append_arc(id self, SEL, CGPoint center, double radius, double start, double end, BOOL clockwise) {
  if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius) || !std::isfinite(start) ||
      !std::isfinite(end))
    fail("appendBezierPathWithArcWithCenter:radius:startAngle:endAngle:clockwise: with a value that is not finite");
  Figure f;
  f.kind = Figure::Kind::arc;
  f.center = center;
  f.radius = radius;
  f.start = start;
  f.end = end;
  f.clockwise = clockwise;
  pb(self)->path.figures.push_back(f);
}
void path_set_winding(id self, SEL, unsigned long rule) {
  // The argument is unsigned, so a negative value arrives as a huge number and fails here too.
  if (rule > NSWindingRuleEvenOdd) fail("NSBezierPath setWindingRule: neither 0 nor 1");
  pb(self)->path.winding = static_cast<long>(rule);
}
void path_set_line_width(id self, SEL, double w) {
  // The negated >= catches NaN and isfinite catches infinity; a width of zero is allowed.
  if (!(w >= 0) || !std::isfinite(w)) fail("NSBezierPath setLineWidth: negative or not finite");
  pb(self)->path.line_width = w;
}
void path_set_line_cap(id self, SEL, unsigned long cap) {
  if (cap > NSLineCapStyleSquare) fail("NSBezierPath setLineCapStyle: outside 0...2");
  pb(self)->path.line_cap = static_cast<long>(cap);
}
// The op takes the pen's fill colour as it is now, so a later setFill does not change ops already
// recorded; record fails if there is no context.
void path_fill(id self, SEL) {
  DrawOp op;
  op.kind = DrawOp::Kind::fill;
  op.path = pb(self)->path;
  op.color = pen.fill;
  record("NSBezierPath fill", std::move(op));
}
void path_stroke(id self, SEL) {
  DrawOp op;
  op.kind = DrawOp::Kind::stroke;
  op.path = pb(self)->path;
  op.color = pen.stroke;
  record("NSBezierPath stroke", std::move(op));
}

struct GradientBody : Body {
  Rgba start, end;
};
GradientBody* gb(id self) {
  auto* b = body_of<GradientBody>(self);
  if (!b) fail("not a gradient");
  return b;
}
// On a nil colour the allocated object is released and nil returned, so callers must use the
// result, not self. A non-nil argument that is not a colour fails in color_rgba.
id gradient_init(id self, SEL, id start, id end) {
  if (!start || !end) {
    // AppKit answers nil for a gradient it cannot make.
    release(self);
    return nullptr;
  }
  gb(self)->start = color_rgba(start);
  gb(self)->end = color_rgba(end);
  return self;
}
// The angle is not checked; a path argument that is not a bezier path fails in pb.
void gradient_draw_angle(id self, SEL, id path, double angle) {
  if (!path) fail("NSGradient drawInBezierPath:angle: with a nil path");
  DrawOp op;
  op.kind = DrawOp::Kind::linear_gradient;
  op.path = pb(path)->path;
  op.start = gb(self)->start;
  op.end = gb(self)->end;
  op.angle = angle;
  record("NSGradient drawInBezierPath:angle:", std::move(op));
}
void gradient_draw_radial(id self, SEL, id path, CGPoint relative) {
  if (!path) fail("NSGradient drawInBezierPath:relativeCenterPosition: with a nil path");
  // Written so NaN fails as well: each coordinate must lie in -1...1 inclusive.
  if (!(relative.x >= -1 && relative.x <= 1 && relative.y >= -1 && relative.y <= 1))
    fail("NSGradient drawInBezierPath:relativeCenterPosition: outside -1...1");
  DrawOp op;
  op.kind = DrawOp::Kind::radial_gradient;
  op.path = pb(path)->path;
  op.start = gb(self)->start;
  op.end = gb(self)->end;
  op.relative_center = relative;
  record("NSGradient drawInBezierPath:relativeCenterPosition:", std::move(op));
}

}  // namespace

void record(const char* call, DrawOp op) {
  need_context(call);
  recording->push_back(std::move(op));
}

// Scopes nest: each remembers the recording before it and pushes the pen, and the destructor
// undoes both. They must therefore end in reverse order, which the focus stack and scoped locals
// keep.
RecordingScope::RecordingScope(DisplayList* list) : previous_(recording) {
  recording = list;
  saved_pens().push_back(pen);
  pen = Pen{};
}
RecordingScope::~RecordingScope() {
  recording = previous_;
  pen = saved_pens().back();
  saved_pens().pop_back();
}

// Ops from draw go into a fresh list; when the scope ends, any outer context and its pen resume.
DisplayList record_drawing(const std::function<void()>& draw) {
  DisplayList list;
  RecordingScope scope(&list);
  draw();
  return list;
}

// Unlike ib, a non-image gives an empty list or a zero size instead of failing.
DisplayList image_drawing(id image) {
  auto* b = body_of<ImageBody>(image);
  return b ? b->drawing : DisplayList{};
}
CGSize image_size(id image) {
  auto* b = body_of<ImageBody>(image);
  return b ? b->size : CGSize{};
}
Rgba color_rgba(id color) { return cb(color)->rgba; }

// Colour and path constructors are registered with def_class, the rest with def. The NSImage
// methods go onto the class already found by name instead of one begun here.
void boot_drawing() {
  Class c = begin_class("NSColor", "NSObject", []() -> Body* { return new ColorBody; });
  def_class(c, "colorWithSRGBRed:green:blue:alpha:", color_srgb);
  def_class(c, "clearColor", color_clear);
  def_class(c, "whiteColor", color_white);
  def_class(c, "blackColor", color_black);
  def(c, "colorWithAlphaComponent:", color_with_alpha);
  def(c, "alphaComponent", color_alpha);
  def(c, "set", color_set);
  def(c, "setFill", color_set_fill);
  def(c, "setStroke", color_set_stroke);
  end_class(c);

  Class p = begin_class("NSBezierPath", "NSObject", []() -> Body* { return new PathBody; });
  def_class(p, "bezierPath", path_new);
  def_class(p, "bezierPathWithOvalInRect:", path_with_oval);
  def(p, "appendBezierPathWithOvalInRect:", path_append_oval);
  def(p, "appendBezierPathWithArcWithCenter:radius:startAngle:endAngle:clockwise:", path_append_arc);
  def(p, "setWindingRule:", path_set_winding);
  def(p, "setLineWidth:", path_set_line_width);
  def(p, "setLineCapStyle:", path_set_line_cap);
  def(p, "fill", path_fill);
  def(p, "stroke", path_stroke);
  end_class(p);

  Class g = begin_class("NSGradient", "NSObject", []() -> Body* { return new GradientBody; });
  def(g, "initWithStartingColor:endingColor:", gradient_init);
  def(g, "drawInBezierPath:angle:", gradient_draw_angle);
  def(g, "drawInBezierPath:relativeCenterPosition:", gradient_draw_radial);
  end_class(g);

  Class image = objc_getClass("NSImage");
  def(image, "initWithSize:", image_init_size);
  def(image, "size", image_get_size);
  def(image, "lockFocus", image_lock_focus);
  def(image, "unlockFocus", image_unlock_focus);
}

}  // namespace macsim
