// The disc's drawing, painted afresh from the application state on every drawRect:, and the round
// visual-effect backdrop behind it.
#pragma once

#include <string_view>

#include "data.hpp"
#include "objc.hpp"

namespace nk {

// Draws the disc of diameter d centred on (cx, cy) into the current graphics context, as the
// state stands at the `now` it last followed. Without a state it draws nothing.
void draw_disc(double d, double cx, double cy);

// One line of text centred on (x, y), with a soft shadow.
void draw_centered_text(std::string_view text, id font, id color, double x, double y);

// Replaces whatever lies below the disc view in the container with the backdrop of the material:
// none for clear, a round HUD visual-effect view for soft (alpha 0.55) and frosted (alpha 1).
void install_disc_backdrop(id container, id disc_view, Kwint kwint);

}  // namespace nk
