// Font faces through fontconfig and Cairo's FreeType backend, and text measurement.
#include "fonts.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

#include "object.hpp"

namespace macsim {
namespace {

// AppKit's weights to fontconfig's: light faces below -0.2, bold from 0.4.
int fontconfig_weight(double weight) {
  if (weight < -0.2) return FC_WEIGHT_EXTRALIGHT;
  if (weight >= 0.4) return FC_WEIGHT_BOLD;
  return FC_WEIGHT_BOOK;
}

}  // namespace

cairo_font_face_t* font_face(double weight) {
  static std::mutex m;
  static auto* faces = new std::map<int, cairo_font_face_t*>;
  std::lock_guard lock(m);
  int fc = fontconfig_weight(weight);
  auto it = faces->find(fc);
  if (it != faces->end()) return it->second;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pattern, FC_WEIGHT, fc);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) fail("no font for text (install fonts-dejavu-core)");
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);
  (*faces)[fc] = face;
  return face;
}

TextMetrics measure_text(const std::string& utf8, double size, double weight) {
  // One small context per thread serves every measurement; it lives as long as the thread.
  thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  thread_local cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, font_face(weight));
  cairo_set_font_size(cr, size);
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  cairo_text_extents_t text{};
  cairo_text_extents(cr, utf8.c_str(), &text);
  return TextMetrics{text.x_advance, font.ascent, font.descent};
}

}  // namespace macsim
