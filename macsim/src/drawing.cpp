// The graphics context and what draws into it: NSColor, NSImage's focus, and the recording of
// drawing as a display list per view.
#include <cmath>

#include "views.hpp"

namespace macsim {
namespace {

// Where drawing goes now; nil outside drawRect: and lockFocus, where drawing stops the program.
DisplayList* recording = nullptr;

struct Pen {
  Rgba fill{0, 0, 0, 1};
  Rgba stroke{0, 0, 0, 1};
};
Pen pen;

ColorBody* cb(id self) {
  auto* b = body_of<ColorBody>(self);
  if (!b) fail("not a colour");
  return b;
}

bool unit(double v) { return v >= 0 && v <= 1; }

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
id color_with_alpha(id self, SEL, double a) {
  if (!unit(a)) fail("colorWithAlphaComponent: outside 0...1");
  Rgba c = cb(self)->rgba;
  c.a = a;
  return make_color(c);
}
double color_alpha(id self, SEL) { return cb(self)->rgba.a; }
void need_context(const char* call) {
  if (!recording) fail(std::string(call) + " with no graphics context (outside drawRect: and lockFocus)");
}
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
void image_lock_focus(id self, SEL) {
  auto* b = ib(self);
  if (b->focused) fail("NSImage lockFocus on an image that already has the focus");
  if (!b->symbol.empty()) fail("NSImage lockFocus on a symbol image");
  b->focused = true;
  retain(self);
  focus_stack().emplace_back(self, new RecordingScope(&b->drawing));
}
void image_unlock_focus(id self, SEL) {
  auto& stack = focus_stack();
  if (stack.empty() || stack.back().first != self) fail("NSImage unlockFocus without its lockFocus");
  delete stack.back().second;
  stack.pop_back();
  ib(self)->focused = false;
  release(self);
}

}  // namespace

RecordingScope::RecordingScope(DisplayList* list) : previous_(recording) {
  recording = list;
  pen = Pen{};
}
RecordingScope::~RecordingScope() { recording = previous_; }

DisplayList image_drawing(id image) {
  auto* b = body_of<ImageBody>(image);
  return b ? b->drawing : DisplayList{};
}
CGSize image_size(id image) {
  auto* b = body_of<ImageBody>(image);
  return b ? b->size : CGSize{};
}
Rgba color_rgba(id color) { return cb(color)->rgba; }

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

  Class image = objc_getClass("NSImage");
  def(image, "initWithSize:", image_init_size);
  def(image, "size", image_get_size);
  def(image, "lockFocus", image_lock_focus);
  def(image, "unlockFocus", image_unlock_focus);
}

}  // namespace macsim
