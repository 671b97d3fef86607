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

// The faces made so far, one per fontconfig weight. When the process ends it lets them go and then
// the process-wide data of Cairo and fontconfig, so that the exit-time leak check of the sanitizer
// build sees every block macsim itself forgot: nothing of fontconfig's needs naming as kept.
// Constructed on first use, so it ends before that check runs and after the main thread's measuring
// context (below) has let go of its face; text is measured on the main thread only.
struct FaceCache {
  std::mutex m;
  std::map<int, cairo_font_face_t*> faces;

  FaceCache() = default;
  FaceCache(const FaceCache&) = delete;
  FaceCache& operator=(const FaceCache&) = delete;
  ~FaceCache() {
    for (auto& [weight, face] : faces) cairo_font_face_destroy(face);
    faces.clear();
    cairo_debug_reset_static_data();
    FcFini();
  }
};

FaceCache& face_cache() {
  static FaceCache cache;
  return cache;
}

// One small context per thread serves every measurement; a thread's ends with it, before the face
// cache ends at exit.
struct MeasuringContext {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);

  MeasuringContext() = default;
  MeasuringContext(const MeasuringContext&) = delete;
  MeasuringContext& operator=(const MeasuringContext&) = delete;
  ~MeasuringContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

}  // namespace

cairo_font_face_t* font_face(double weight) {
  FaceCache& cache = face_cache();
  std::lock_guard lock(cache.m);
  int fc = fontconfig_weight(weight);
  auto it = cache.faces.find(fc);
  if (it != cache.faces.end()) return it->second;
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
  cache.faces[fc] = face;
  return face;
}

TextMetrics measure_text(const std::string& utf8, double size, double weight) {
  thread_local MeasuringContext context;
  cairo_t* cr = context.cr;
  cairo_set_font_face(cr, font_face(weight));
  cairo_set_font_size(cr, size);
  cairo_font_extents_t font{};
  cairo_font_extents(cr, &font);
  cairo_text_extents_t text{};
  cairo_text_extents(cr, utf8.c_str(), &text);
  return TextMetrics{text.x_advance, font.ascent, font.descent};
}

}  // namespace macsim
