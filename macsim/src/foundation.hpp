// Foundation values made from inside macsim.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object.hpp"

namespace macsim {

// +1: the caller owns the result with a count of one and must release it, since nothing
// autoreleases it.
id make_array(const std::vector<id>& items);                          // +1
id make_dictionary(const std::vector<std::pair<id, id>>& entries);   // +1
id make_number(long long v);                                          // +1
id make_string(std::string_view text);                                // +1
// These give an empty vector for an object without that body.
std::vector<id> array_items(id array);
std::vector<std::uint8_t> data_bytes_of(id data);
std::string executable_path();

}  // namespace macsim
