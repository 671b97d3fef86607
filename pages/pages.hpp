// The two pages, held in the program as the bytes of pages/*.html (UTF-8). Each holds the placeholder
// "__DATA__" once, as the initial value of its data variable; the windows put the JSON in its place.
#pragma once

#include <string_view>

namespace nk::pages {

// Both views end in a NUL that is not part of the view, so data() can go to C interfaces as is.
std::string_view stats_html();
std::string_view settings_html();

}  // namespace nk::pages
