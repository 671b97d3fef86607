// The fonts macsim measures and draws text with: packaged DejaVu faces standing in for the
// system font, chosen by weight. Text measured here is drawn with the same face.
#pragma once

#include <cairo.h>

#include <string>

namespace macsim {

struct TextMetrics {
  double width = 0;
  double ascent = 0;   // above the baseline
  double descent = 0;  // below the baseline, positive
};

// The face for an AppKit font weight (-1 ultra light ... 1 black); cached for the process.
cairo_font_face_t* font_face(double weight);
TextMetrics measure_text(const std::string& utf8, double size, double weight);

}  // namespace macsim
