// The chimes: notes of each kind, their synthesis into samples and their encoding as WAV data.
// Pure computation in single precision; the audio thread calls it for every request.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound_kind.hpp"

namespace nk {

// One tone of a chime; seconds and hertz.
struct Note {
  float frequency = 0;
  float start = 0;
  float duration = 0;
  float amplitude = 0;
};

inline constexpr int chime_sample_rate = 44100;
inline constexpr std::size_t wav_header_bytes = 44;

// The notes of a chime kind, in the order they are summed; empty for `Sound::none`.
std::span<const Note> chime_notes(Sound kind);

// Mono samples at 44100 per second, scaled so that the largest magnitude is 0.6.
std::vector<float> render_chime(std::span<const Note> notes);

// 16-bit mono PCM WAV: the 44-byte header, then two bytes per sample.
std::vector<std::uint8_t> encode_wav(std::span<const float> samples);

// A tenth of a second of silence, played once to wake the player.
std::vector<float> silent_clip();

}  // namespace nk
