// The data a test's data file holds.
#pragma once

#include "data.hpp"

namespace nk::test {

// Not the defaults, so that data read from the file can be told from data made up.
inline Data stored_data() {
  Data d;
  d.settings.sound = false;
  return d;
}

}  // namespace nk::test
