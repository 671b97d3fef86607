// Text as AppKit draws it: NSShadow, attribute dictionaries and NSAttributedString's size and
// drawAtPoint:, measured with the same faces render_png draws with.
#include "fonts.hpp"
#include "foundation.hpp"
#include "views.hpp"

id NSFontAttributeName = nullptr;
id NSForegroundColorAttributeName = nullptr;
id NSShadowAttributeName = nullptr;
const CGFloat NSFontWeightLight = -0.4;
const CGFloat NSFontWeightMedium = 0.23;

namespace macsim {
namespace {

// Keeps the shadow's settings in the form a text DrawOp carries, so drawing copies it across
// unchanged.
struct ShadowBody : Body {
  TextShadow shadow;
};
struct AttributedBody : Body {
  std::string text;
  Ref font, color, shadow;
};

// Stops the program when the receiver has no ShadowBody, so the setters below can use the result
// without a null check.
ShadowBody* sb(id self) {
  auto* b = body_of<ShadowBody>(self);
  if (!b) fail("not a shadow");
  return b;
}
void shadow_set_color(id self, SEL, id color) {
  if (!color) fail("NSShadow setShadowColor: nil");
  sb(self)->shadow.color = color_rgba(color);
}
void shadow_set_blur(id self, SEL, double r) {
  // Written as a negated >= so that NaN fails too: any comparison with NaN is false, so r = NaN
  // gives !(false), which stops the program, as does r = -1.
  if (!(r >= 0)) fail("NSShadow setShadowBlurRadius: negative or NaN");
  sb(self)->shadow.blur = r;
}
void shadow_set_offset(id self, SEL, CGSize offset) { sb(self)->shadow.offset = offset; }

// Pairs keys[i] with objects[i] for i below count; a count of 0 gives an empty dictionary.
id dict_with_objects(id, SEL, const id* objects, const id* keys, unsigned long count) {
  std::vector<std::pair<id, id>> entries;
  for (unsigned long i = 0; i < count; ++i) {
    if (!objects[i] || !keys[i]) fail("dictionaryWithObjects:forKeys:count: with a nil key or object");
    entries.emplace_back(keys[i], objects[i]);
  }
  return autorelease(make_dictionary(entries));
}

AttributedBody* ab(id self) {
  auto* b = body_of<AttributedBody>(self);
  if (!b) fail("not an attributed string");
  return b;
}
id attributed_init(id self, SEL, id text, id attributes) {
  if (!text) fail("NSAttributedString initWithString:attributes: with a nil string");
  auto* b = ab(self);
  b->text = utf8(text);
  if (attributes) {
    id keys[] = {NSFontAttributeName, NSForegroundColorAttributeName, NSShadowAttributeName};
    // Counts how many of the three known names have a value. A dictionary holding a font and one
    // other attribute gives known = 1 against a count of 2.
    unsigned long known = 0;
    for (id key : keys)
      if (msg<id>(attributes, "objectForKey:", key)) ++known;
    // Only these three attributes are simulated; any other stops the program rather than pass unseen.
    if (known != msg<unsigned long>(attributes, "count")) fail("NSAttributedString with an attribute macsim does not know");
    id font = msg<id>(attributes, "objectForKey:", NSFontAttributeName);
    id color = msg<id>(attributes, "objectForKey:", NSForegroundColorAttributeName);
    id shadow = msg<id>(attributes, "objectForKey:", NSShadowAttributeName);
    // Each value that is present must have the matching body; absent ones are left nil and fall
    // back to defaults when drawn.
    if (font && !body_of<FontBody>(font)) fail("NSFontAttributeName is not a font");
    if (color && !body_of<ColorBody>(color)) fail("NSForegroundColorAttributeName is not a colour");
    if (shadow && !body_of<ShadowBody>(shadow)) fail("NSShadowAttributeName is not a shadow");
    b->font.set(font);
    b->color.set(color);
    b->shadow.set(shadow);
  }
  return self;
}

// AppKit's defaults: Helvetica 12 in black; the stand-in face is regular weight.
FontBody font_of(AttributedBody* b) {
  if (auto* f = body_of<FontBody>(b->font.get())) return *f;
  FontBody d;
  d.description = "default 12 0";
  d.size = 12;
  return d;
}

// Width comes from measure_text and height is ascent plus descent, so an ascent of 9 and a descent
// of 3 give a height of 12.
CGSize attributed_size(id self, SEL) {
  auto* b = ab(self);
  FontBody f = font_of(b);
  TextMetrics m = measure_text(b->text, f.size, f.weight);
  return CGSize{m.width, m.ascent + m.descent};
}

void attributed_draw_at(id self, SEL, CGPoint at) {
  auto* b = ab(self);
  FontBody f = font_of(b);
  DrawOp op;
  op.kind = DrawOp::Kind::text;
  op.text = b->text;
  op.font = f.description;
  op.font_size = f.size;
  op.font_weight = f.weight;
  op.at = at;
  // Reuses size, so the recorded box always matches what the program measured.
  op.size = attributed_size(self, nullptr);
  // With no colour attribute the text is opaque black.
  op.color = b->color ? color_rgba(b->color.get()) : Rgba{0, 0, 0, 1};
  if (auto* s = body_of<ShadowBody>(b->shadow.get())) op.shadow = s->shadow;
  // record stops the program when no graphics context is current, so drawAtPoint: works only
  // during drawRect: or while an image has the focus.
  record("NSAttributedString drawAtPoint:", std::move(op));
}

}  // namespace

// The three attribute-name strings must exist before any initWithString:attributes:, which looks
// attributes up by these objects.
void boot_text() {
  NSFontAttributeName = make_string("NSFont");
  NSForegroundColorAttributeName = make_string("NSColor");
  NSShadowAttributeName = make_string("NSShadow");

  Class d = objc_getClass("NSDictionary");
  // Adds a class method to the existing NSDictionary rather than defining a new class.
  def_class(d, "dictionaryWithObjects:forKeys:count:", dict_with_objects);

  // The default colour is set when the body is made, so a shadow is usable without
  // setShadowColor:.
  Class s = begin_class("NSShadow", "NSObject", []() -> Body* {
    auto* b = new ShadowBody;
    b->shadow.color = Rgba{0, 0, 0, 1.0 / 3};  // AppKit's default shadow colour
    return b;
  });
  def(s, "setShadowColor:", shadow_set_color);
  def(s, "setShadowBlurRadius:", shadow_set_blur);
  def(s, "setShadowOffset:", shadow_set_offset);
  end_class(s);

  Class a = begin_class("NSAttributedString", "NSObject", []() -> Body* { return new AttributedBody; });
  def(a, "initWithString:attributes:", attributed_init);
  def(a, "size", attributed_size);
  def(a, "drawAtPoint:", attributed_draw_at);
  end_class(a);
}

}  // namespace macsim
