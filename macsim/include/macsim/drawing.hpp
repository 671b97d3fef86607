// What a view drew, as macsim records it: a display list of fills, strokes, gradients and text in
// the view's own coordinates (y upward), which tests read and render_png rasterises.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "macsim/system.hpp"

namespace macsim {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

// One piece of a path: an oval in a rectangle, an arc, a rectangle, or a move or line.
struct Figure {
  enum class Kind { oval, arc, rect, move, line, close };
  Kind kind = Kind::oval;
  CGRect rect{};       // oval, rect
  CGPoint center{};    // arc; move and line use it as their point
  double radius = 0;   // arc
  double start = 0;    // arc, degrees counter-clockwise from +x
  double end = 0;      // arc
  bool clockwise = false;
};

struct Path {
  std::vector<Figure> figures;
  long winding = 0;  // 0 non-zero, 1 even-odd
  double line_width = 1;
  long line_cap = 0;  // 0 butt, 1 round, 2 square
};

struct TextShadow {
  Rgba color;
  double blur = 0;
  CGSize offset{};
};

struct DrawOp {
  enum class Kind { fill, stroke, linear_gradient, radial_gradient, text, mask };
  Kind kind = Kind::fill;
  Path path;            // fill, stroke, gradients
  Rgba color;           // fill and stroke colour, text colour
  Rgba start, end;      // gradients
  double angle = 0;     // linear gradient, degrees
  CGPoint relative_center{};  // radial gradient
  std::string text;     // text
  std::string font;     // text: "monospaced-digit SIZE WEIGHT"
  double font_size = 0;
  double font_weight = 0;
  CGPoint at{};         // text: where drawAtPoint: put its bottom-left corner
  CGSize size{};        // text: its measured size
  std::optional<TextShadow> shadow;
};

using DisplayList = std::vector<DrawOp>;

}  // namespace macsim
