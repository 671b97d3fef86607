// The disc: a small round panel floating above other windows, its view NKDiscView, and what a click,
// a drag and a right click on it do.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "data.hpp"
#include "objc.hpp"

namespace nk {

inline constexpr double disc_size = 136;
inline constexpr double disc_drag_threshold = 3;
inline constexpr double disc_margin = 32;
inline constexpr CGPoint disc_fallback_origin{1272, 732};

// The instance state of each NKDiscView, zero when the view is made.
struct DiscIvars {
  CGPoint down_at;         // the pointer in screen coordinates at the last mouse-down
  CGPoint origin_at_down;  // the panel's origin at the last mouse-down
  bool dragged;            // the pointer moved 3 points or more since then
};
static_assert(sizeof(DiscIvars) == 40 && alignof(DiscIvars) == 8);

inline objc::ClassSlot DISC_VIEW_CLASS;
void register_disc_view_class();

// Where the panel goes at start-up: the saved origin when the disc's centre lies on a screen (edges
// included), else the top-right corner of the main screen's visible frame 32 points in, else a fixed
// place. The saved origin itself is never changed here.
CGPoint disc_start_origin(const std::optional<std::array<double, 2>>& saved, const std::vector<CGRect>& screens,
                          const std::optional<CGRect>& main_visible);
// The same, with the screens the system reports now.
CGPoint disc_start_origin(const std::optional<std::array<double, 2>>& saved);

struct DiscPanel {
  objc::Owned panel;
  objc::Owned disc_view;
};
// The panel, its container and the disc view with the backdrop for `kwint`; shown only when
// `show_disc` is set. It never becomes key or main.
DiscPanel make_disc_panel(CGPoint origin, Kwint kwint, bool show_disc);

// The view's gestures, also callable directly (the view's methods forward here).
void disc_mouse_down(id view);
void disc_mouse_dragged(id view);
void disc_mouse_up(id view);
void disc_right_mouse_down(id view, id event);

}  // namespace nk
