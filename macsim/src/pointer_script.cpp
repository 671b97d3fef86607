// The script commands that act on a view with the pointer, or take its picture:
//   click disc | drag disc DX DY | rightclick disc > TITLE > ... | shot disc FILE [dark]
// A relative FILE goes into the folder MACSIM_SHOTS names (the current one when unset).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "views.hpp"

namespace macsim {
namespace {

// The names a script gives views, and their classes.
id named_view(const std::string& name) {
  if (name == "disc") return find_view("NKDiscView");
  return nullptr;
}

// The centre of a view in screen coordinates.
CGPoint centre_on_screen(id view) {
  CGPoint p{view_body(view)->frame.size.width / 2, view_body(view)->frame.size.height / 2};
  for (id v = view; v; v = view_body(v)->superview) {
    p.x += view_body(v)->frame.origin.x;
    p.y += view_body(v)->frame.origin.y;
  }
  if (auto* w = window_body(window_of_view(view))) {
    p.x += w->frame.origin.x;
    p.y += w->frame.origin.y;
  }
  return p;
}

std::string point_text(CGPoint p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

bool signed_number(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && std::isfinite(out);
}

}  // namespace

PointerCommand run_pointer_command(const std::string& word, const std::string& rest) {
  if (word != "click" && word != "drag" && word != "rightclick" && word != "shot") return PointerCommand::not_mine;
  std::stringstream args(rest);
  std::string name;
  args >> name;
  id view = named_view(name);
  if (!view) {
    note("script: no view \"" + name + "\" on the desktop");
    return PointerCommand::bad;
  }
  Ref hold(view);
  CGPoint at = centre_on_screen(view);
  if (word == "click") {
    note("click " + name + " at " + point_text(at));
    mouse_press(at);
    mouse_release();
  } else if (word == "drag") {
    std::string dx_text, dy_text, extra;
    double dx = 0, dy = 0;
    args >> dx_text >> dy_text >> extra;
    if (!signed_number(dx_text, dx) || !signed_number(dy_text, dy) || !extra.empty()) return PointerCommand::bad;
    // One point a step, so a threshold measured on the way is met where a hand would meet it.
    int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(dx, dy))));
    mouse_press(at);
    for (int i = 1; i <= steps; ++i) mouse_move(CGPoint{at.x + dx * i / steps, at.y + dy * i / steps});
    mouse_release();
    id window = window_of_view(view);
    note("drag " + name + " by " + point_text({dx, dy}) + ": its window is at " +
         (window ? point_text(window_body(window)->frame.origin) : std::string("nowhere")));
  } else if (word == "rightclick") {
    std::vector<std::string> path;
    std::string tail;
    std::getline(args, tail);
    std::stringstream parts(tail);
    std::string part;
    std::getline(parts, part, '>');  // what stands before the first ">" is empty
    for (; std::getline(parts, part, '>');) {
      auto first = part.find_first_not_of(' '), last = part.find_last_not_of(' ');
      path.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
    }
    note("right click " + name + " at " + point_text(at));
    right_click(at, path);
  } else {
    std::string file, mode, extra;
    args >> file >> mode >> extra;
    if (file.empty() || (!mode.empty() && mode != "dark" && mode != "light") || !extra.empty())
      return PointerCommand::bad;
    // A relative name goes into the folder MACSIM_SHOTS names, when set.
    const char* folder = std::getenv("MACSIM_SHOTS");
    if (folder && *folder && file[0] != '/') file = std::string(folder) + "/" + file;
    ShotOptions options;
    options.dark_desktop = mode == "dark";
    bool ok = render_png(view, file, options);
    note((ok ? "shot " : "shot failed: ") + name + " -> " + file);
  }
  return PointerCommand::done;
}

}  // namespace macsim
