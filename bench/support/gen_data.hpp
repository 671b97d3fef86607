// A data set as ten years of daily use leave it: the full history (never pruned) and the last
// 120 days of usage and spans (what the start-up prune keeps).
#pragma once

#include "data.hpp"

namespace nk {

// Deterministic; dates end on the local date of `now`.
Data generate_ten_years(double now);

}  // namespace nk
