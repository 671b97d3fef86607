// The data a test's data file holds.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "data.hpp"
#include "support.hpp"

namespace nk::test {

// Not the defaults, so that data read from the file can be told from data made up.
inline Data stored_data() {
  Data d;
  d.settings.sound = false;
  return d;
}

// The history in the data file at `path`; none when it cannot be read.
inline std::vector<Record> history_in(const std::string& path) {
  auto read = parse_data(read_file(path));
  return std::holds_alternative<Data>(read) ? std::get<Data>(read).history : std::vector<Record>{};
}

}  // namespace nk::test
