// The one-byte chime kinds that the timer asks the audio thread to play.
#pragma once

#include <cstdint>

namespace nk {

enum class Sound : std::uint8_t { start = 0, pause = 1, focus_end = 2, break_end = 3, none = 255 };

}  // namespace nk
