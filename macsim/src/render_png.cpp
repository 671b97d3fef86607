// Pictures of the simulated desktop: a window with its views' recorded drawing, rasterised with
// Cairo over a desktop background, with visual-effect views as translucent blurred regions and
// the window's shadow following what was drawn.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fonts.hpp"
#include "views.hpp"

namespace macsim {
namespace {

// Three box blurs of an image surface approximate a Gaussian of the given deviation (pixels).
void blur(cairo_surface_t* s, double sigma) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  int channels = cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8 ? 1 : 4;
  unsigned char* data = cairo_image_surface_get_data(s);
  // The box radius is 0.9 of the deviation, at least 1 pixel: a deviation of 10 gives r = 9, a
  // window of 19 pixels.
  int r = std::max(1, static_cast<int>(std::lround(sigma * 0.9)));
  // One scratch line, long enough for the longer side, is reused by every row and column.
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * static_cast<std::size_t>(channels));
  auto pass = [&](int count, int length, auto at) {
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        long sum = 0;
        // The first window is centred on pixel 0; indices before the edge are clamped, so the edge
        // pixel counts r + 1 times.
        for (int k = -r; k <= r; ++k) sum += *at(i, std::clamp(k, 0, length - 1), c);
        for (int j = 0; j < length; ++j) {
          line[static_cast<std::size_t>(j * channels + c)] = static_cast<int>(sum / (2 * r + 1));
          // The window slides one pixel: the pixel entering on the right is added and the one
          // leaving on the left taken away, both clamped to the edges.
          sum += *at(i, std::min(j + r + 1, length - 1), c) - *at(i, std::max(j - r, 0), c);
        }
      }
      // The results go back only after the whole line is done, since the sums above still read the
      // original pixels.
      for (int j = 0; j < length; ++j)
        for (int c = 0; c < channels; ++c)
          *at(i, j, c) = static_cast<unsigned char>(line[static_cast<std::size_t>(j * channels + c)]);
    }
  };
  // A horizontal then a vertical pass, three times over; data is touched directly between flush
  // and mark_dirty.
  for (int round = 0; round < 3; ++round) {
    pass(h, w, [&](int y, int x, int c) { return data + y * stride + x * channels + c; });
    pass(w, h, [&](int x, int y, int c) { return data + y * stride + x * channels + c; });
  }
  cairo_surface_mark_dirty(s);
}

void set_rgba(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void build_path(cairo_t* cr, const Path& p) {
  cairo_new_path(cr);
  for (const Figure& f : p.figures) {
    switch (f.kind) {
      case Figure::Kind::oval: {
        double rx = f.rect.size.width / 2, ry = f.rect.size.height / 2;
        // An oval with no width or height adds nothing.
        if (rx <= 0 || ry <= 0) break;
        cairo_new_sub_path(cr);
        cairo_save(cr);
        cairo_translate(cr, f.rect.origin.x + rx, f.rect.origin.y + ry);
        // The unit circle is scaled into the ellipse; restoring the matrix afterwards keeps the
        // path already added.
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        cairo_close_path(cr);
        break;
      }
      case Figure::Kind::arc: {
        // In y-up space Cairo's growing angles turn counter-clockwise, as AppKit's do.
        double a0 = f.start * std::numbers::pi / 180, a1 = f.end * std::numbers::pi / 180;
        if (f.clockwise) cairo_arc_negative(cr, f.center.x, f.center.y, f.radius, a0, a1);
        else cairo_arc(cr, f.center.x, f.center.y, f.radius, a0, a1);
        break;
      }
      case Figure::Kind::rect:
        cairo_rectangle(cr, f.rect.origin.x, f.rect.origin.y, f.rect.size.width, f.rect.size.height);
        break;
      case Figure::Kind::move: cairo_move_to(cr, f.center.x, f.center.y); break;
      case Figure::Kind::line: cairo_line_to(cr, f.center.x, f.center.y); break;
      case Figure::Kind::close: cairo_close_path(cr); break;
    }
  }
  // A winding of 1 selects even-odd filling; any other value selects non-zero winding.
  cairo_set_fill_rule(cr, p.winding == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void add_stops(cairo_pattern_t* g, const DrawOp& op) {
  cairo_pattern_add_color_stop_rgba(g, 0, op.start.r, op.start.g, op.start.b, op.start.a);
  cairo_pattern_add_color_stop_rgba(g, 1, op.end.r, op.end.g, op.end.b, op.end.a);
}

// AppKit spreads an angled gradient over the path's bounds along the angle; a radial one grows from
// the relative centre to the circle around the bounds.
void draw_gradient(cairo_t* cr, const DrawOp& op) {
  build_path(cr, op.path);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
  cairo_pattern_t* g = nullptr;
  if (op.kind == DrawOp::Kind::linear_gradient) {
    double a = op.angle * std::numbers::pi / 180, dx = std::cos(a), dy = std::sin(a);
    // Reach is the half-extent of the bounds projected on the direction: a 100 by 50 box spans 50
    // each way at 0 degrees and 25 at 90.
    double reach = std::abs(dx) * hw + std::abs(dy) * hh;
    g = cairo_pattern_create_linear(cx - dx * reach, cy - dy * reach, cx + dx * reach, cy + dy * reach);
  } else {
    // The radial start is the bounds' centre moved by relative_center in half-widths and
    // half-heights; the end circle's radius is the half-diagonal, so it encloses the bounds.
    double px = cx + op.relative_center.x * hw, py = cy + op.relative_center.y * hh;
    g = cairo_pattern_create_radial(px, py, 0, cx, cy, std::hypot(hw, hh));
  }
  add_stops(g, op);
  cairo_save(cr);
  // The clip to the path built above lasts only until the restore below.
  cairo_clip(cr);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(g);
}

// Text runs in y-up space, so each glyph run is flipped back upright at its baseline.
void text_path(cairo_t* cr, const DrawOp& op, double dx, double dy) {
  TextMetrics m = measure_text(op.text, op.font_size, op.font_weight);
  cairo_save(cr);
  // The baseline sits one descent above op.at; flipping y there turns the glyphs upright in the
  // y-up space.
  cairo_translate(cr, op.at.x + dx, op.at.y + m.descent + dy);
  cairo_scale(cr, 1, -1);
  cairo_set_font_face(cr, font_face(op.font_weight));
  cairo_set_font_size(cr, op.font_size);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 0);
  cairo_text_path(cr, op.text.c_str());
  // Restoring drops the flip but keeps the glyph outlines already in the path.
  cairo_restore(cr);
}

void draw_text(cairo_t* cr, const DrawOp& op, double scale) {
  if (op.shadow && op.shadow->color.a > 0) {
    // The shadow: the glyphs in the shadow's colour, offset and blurred on a layer of their own.
    cairo_surface_t* target = cairo_get_target(cr);
    int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    // The shadow layer is an alpha mask the size of the target, drawn with the same matrix so the
    // offset glyphs land where they would on the canvas.
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* lc = cairo_create(layer);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_set_matrix(lc, &m);
    text_path(lc, op, op.shadow->offset.width, op.shadow->offset.height);
    cairo_set_source_rgba(lc, 0, 0, 0, 1);
    cairo_fill(lc);
    cairo_destroy(lc);
    // The layer is in device pixels, so the blur is scaled by the picture's scale.
    blur(layer, op.shadow->blur * scale / 2);
    cairo_save(cr);
    // The mask is placed in device space at 0, 0, where the layer's pixels were drawn.
    cairo_identity_matrix(cr);
    set_rgba(cr, op.shadow->color);
    cairo_mask_surface(cr, layer, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(layer);
  }
  text_path(cr, op, 0, 0);
  set_rgba(cr, op.color);
  cairo_fill(cr);
}

void draw_list(cairo_t* cr, const DisplayList& list, double scale) {
  for (const DrawOp& op : list) {
    switch (op.kind) {
      case DrawOp::Kind::fill:
        build_path(cr, op.path);
        set_rgba(cr, op.color);
        cairo_fill(cr);
        break;
      case DrawOp::Kind::stroke:
        build_path(cr, op.path);
        cairo_set_line_width(cr, op.path.line_width);
        // Line cap 1 is round, 2 is square, any other value butt.
        cairo_set_line_cap(cr, op.path.line_cap == 1   ? CAIRO_LINE_CAP_ROUND
                               : op.path.line_cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
        set_rgba(cr, op.color);
        cairo_stroke(cr);
        break;
      case DrawOp::Kind::linear_gradient:
      case DrawOp::Kind::radial_gradient: draw_gradient(cr, op); break;
      case DrawOp::Kind::text: draw_text(cr, op, scale); break;
      // Mask operations draw nothing here.
      case DrawOp::Kind::mask: break;
    }
  }
}

// A desktop with enough shapes behind the window that translucency and blur show.
void paint_desktop(cairo_t* cr, double w, double h, bool dark) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, w, h);
  if (dark) {
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.10, 0.12, 0.20);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.20, 0.09, 0.24);
  } else {
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.80, 0.88, 0.96);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.98, 0.94, 0.86);
  }
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  struct Blob {
    double x, y, r;
    Rgba light, dark;
  };
  const Blob blobs[] = {
      {0.22, 0.30, 0.28, {0.98, 0.55, 0.45, 0.85}, {0.15, 0.55, 0.60, 0.85}},
      {0.78, 0.72, 0.30, {0.45, 0.62, 0.95, 0.85}, {0.55, 0.25, 0.70, 0.85}},
      {0.70, 0.18, 0.16, {0.98, 0.85, 0.35, 0.90}, {0.90, 0.55, 0.20, 0.80}},
  };
  for (const Blob& b : blobs) {
    set_rgba(cr, dark ? b.dark : b.light);
    // Blob centres are fractions of the picture's width and height and radii of its shorter side:
    // in 400 by 300 the first sits at (88, 90) with radius 84.
    cairo_arc(cr, b.x * w, b.y * h, b.r * std::min(w, h), 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
  // A band of "text lines", the kind of detail a blur should wash out.
  cairo_set_source_rgba(cr, dark ? 0.92 : 0.10, dark ? 0.92 : 0.12, dark ? 0.95 : 0.16, 0.55);
  // Nine bars from 30% of the height down, 5% apart, their widths cycling through 50, 54, 58 and
  // 62% of the width; all are filled at once below.
  for (int i = 0; i < 9; ++i) {
    double y = h * (0.30 + 0.05 * i);
    cairo_rectangle(cr, w * 0.08, y, w * (0.50 + 0.04 * (i % 4)), h * 0.018);
  }
  cairo_fill(cr);
}

struct Canvas {
  cairo_t* cr;
  cairo_surface_t* blurred_desktop;
  double scale;
};

void draw_view(const Canvas& c, id view) {
  ViewBody* b = view_body(view);
  cairo_t* cr = c.cr;
  cairo_save(cr);
  // Frames are relative to the superview, so the translations build up down the tree.
  cairo_translate(cr, b->frame.origin.x, b->frame.origin.y);
  // The view and its subviews are drawn into one group so that alpha applies to them together.
  cairo_push_group(cr);
  if (auto* e = dynamic_cast<EffectViewBody*>(b)) {
    // What lies behind the window, blurred and darkened as the HUD material does, inside the mask.
    cairo_save(cr);
    CGSize mask_size = image_size(e->mask_image.get());
    if (e->mask_image && mask_size.width > 0 && mask_size.height > 0) {
      cairo_scale(cr, b->frame.size.width / mask_size.width, b->frame.size.height / mask_size.height);
      cairo_new_path(cr);
      // build_path starts a new path, so the path so far is copied and put back before each
      // figure, collecting every figure of the mask drawing into one clip.
      for (const DrawOp& op : image_drawing(e->mask_image.get())) {
        cairo_path_t* before = cairo_copy_path(cr);
        build_path(cr, op.path);
        cairo_path_t* figure = cairo_copy_path(cr);
        cairo_new_path(cr);
        cairo_append_path(cr, before);
        cairo_append_path(cr, figure);
        cairo_path_destroy(before);
        cairo_path_destroy(figure);
      }
      cairo_clip(cr);
      // The clip stays in device space, so the scale can be undone at once.
      cairo_scale(cr, mask_size.width / b->frame.size.width, mask_size.height / b->frame.size.height);
    } else {
      cairo_rectangle(cr, 0, 0, b->frame.size.width, b->frame.size.height);
      cairo_clip(cr);
    }
    cairo_save(cr);
    // The blurred desktop is painted in device space so it lines up with the desktop behind the
    // window.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, c.blurred_desktop, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0.11, 0.11, 0.13, 0.58);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  draw_list(cr, b->drawing, c.scale);
  // The loop walks a copy, each subview retained by its Ref.
  std::vector<Ref> subs = b->subviews;
  for (auto& s : subs) draw_view(c, s.get());
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, b->alpha);
  cairo_restore(cr);
}

}  // namespace

bool render_png(id view, const std::string& path, const ShotOptions& options) {
  id window = window_of_view(view);
  WindowBody* w = window_body(window);
  if (!w) return false;
  const double s = options.scale, m = options.margin;
  const CGRect f = w->frame;
  // The picture covers the frame plus the margin on each side, in pixels: a 300 by 200 frame with
  // margin 20 at scale 2 gives 680 by 480.
  const int width = static_cast<int>(std::ceil((f.size.width + 2 * m) * s));
  const int height = static_cast<int>(std::ceil((f.size.height + 2 * m) * s));
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(out);
  paint_desktop(cr, width, height, options.dark_desktop);
  cairo_surface_t* blurred = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  {
    cairo_t* bc = cairo_create(blurred);
    cairo_set_source_surface(bc, out, 0, 0);
    cairo_paint(bc);
    cairo_destroy(bc);
    // Effect views sample this blurred copy of the desktop, taken before the window is drawn.
    blur(blurred, 10 * s);
  }
  // A window that is not ordered in, is miniaturized or has no content view leaves only the
  // desktop in the picture.
  if (w->ordered_in && !w->miniaturized && w->content_view) {
    // The window's content on a layer: y upward, the window's bottom-left at the margin.
    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* lc = cairo_create(layer);
    // The window's bottom-left goes to the margin from the bottom, with y flipped to grow upward
    // and units scaled to pixels.
    cairo_translate(lc, m * s, height - m * s);
    cairo_scale(lc, s, -s);
    if (w->background && color_rgba(w->background.get()).a > 0) {
      set_rgba(lc, color_rgba(w->background.get()));
      cairo_rectangle(lc, 0, 0, f.size.width, f.size.height);
      cairo_fill(lc);
    }
    draw_view(Canvas{lc, blurred, s}, w->content_view.get());
    cairo_destroy(lc);
    if (w->has_shadow) {
      // The shadow follows the drawn shape of a window that is not opaque.
      cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
      cairo_t* sc = cairo_create(shadow);
      // The shadow is the layer's alpha moved 4 points down in device pixels, then blurred and
      // painted black at 45% beneath the window.
      cairo_set_source_surface(sc, layer, 0, 4 * s);
      cairo_paint(sc);
      cairo_destroy(sc);
      blur(shadow, 5 * s);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
      cairo_mask_surface(cr, shadow, 0, 0);
      cairo_surface_destroy(shadow);
    }
    cairo_set_source_surface(cr, layer, 0, 0);
    cairo_paint_with_alpha(cr, w->alpha);
    cairo_surface_destroy(layer);
  }
  cairo_destroy(cr);
  // The context is gone but the surface remains; a failed write returns false.
  bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(blurred);
  cairo_surface_destroy(out);
  return ok;
}

}  // namespace macsim
