// Small JSON writer pieces shared by the data file (pretty) and the page models (compact).
#pragma once

#include <string>
#include <string_view>

namespace nk::json {

// A JSON string: quote and backslash escaped, \b \t \n \f \r, other controls as \u00xx, the rest as UTF-8.
void write_string(std::string& out, std::string_view text);

// The shortest text that reads back as the same double: 25.0, 1500.5, 0.00001, 1e+16, 1e-6, -0.0.
// A non-finite value is written as null.
void write_double(std::string& out, double value);

void write_uint(std::string& out, unsigned long long value);

}  // namespace nk::json
