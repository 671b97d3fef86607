// Chime synthesis and WAV encoding.
//
// Every step is single precision in the written order, so that the samples are the same
// wherever the maths library rounds the same way. The compiler must not fuse a product and a
// sum into one rounding, hence the pragma for each compiler. Not trapping changes no value; it
// lets GCC vectorise the envelope's clamps.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#else
#pragma GCC optimize("fp-contract=off", "no-trapping-math")
#endif

#include "chime.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "chime_math.hpp"

namespace nk {
namespace {

constexpr float rate = 44100.0f;
constexpr float two_pi = 6.2831855f;
constexpr float attack_secs = 0.004f;
constexpr float release_secs = 0.02f;
constexpr float decay_divisor = 5.0f;
constexpr float second_partial_weight = 0.18f;
constexpr float third_partial_multiple = 3.01f;
constexpr float third_partial_weight = 0.06f;
constexpr float target_peak = 0.6f;
constexpr float full_scale = 32767.0f;

constexpr Note start_notes[] = {{1760.0f, 0.0f, 0.09f, 0.35f}};
constexpr Note pause_notes[] = {{1174.7f, 0.0f, 0.09f, 0.30f}};
constexpr Note focus_end_notes[] = {{1318.5f, 0.0f, 1.4f, 0.55f}, {987.8f, 0.2f, 1.6f, 0.5f}};
constexpr Note break_end_notes[] = {{880.0f, 0.0f, 1.2f, 0.5f}, {1318.5f, 0.18f, 1.5f, 0.55f}};

// Seconds to a sample index, truncated toward zero.
std::int64_t sample_index(float secs) { return static_cast<std::int64_t>(secs * rate); }

// Samples are made in blocks: first the arguments of the exponential and the three sines,
// then those four functions over the block, then the samples. All but the last loop run over
// whole blocks, past the note's end in its last one, so that GCC vectorises them at -O2.
constexpr std::int64_t block = 1024;
using Block = std::array<float, block>;

NK_VECTOR_CLONES void add_note(std::vector<float>& buffer, const Note& note) {
  const auto n = static_cast<std::int64_t>(buffer.size());
  const std::int64_t s0 = sample_index(note.start);
  const std::int64_t m = sample_index(note.duration);
  const std::int64_t count = std::min(m, n - s0);
  // A note that begins before the buffer keeps its own timing but writes only from sample 0.
  const std::int64_t first = s0 < 0 ? -s0 : 0;
  const float tau = note.duration / decay_divisor;
  const float omega = note.frequency * two_pi;
  Block t, decay_arg, phi, phi2, phi3, decay, sin1, sin2, sin3, added;
  for (std::int64_t begin = first; begin < count; begin += block) {
    // The index conversion alone: from 64-bit integers it is not vectorised before AVX-512.
    for (std::size_t j = 0; j < block; ++j) {
      t[j] = static_cast<float>(begin + static_cast<std::int64_t>(j));
    }
    for (std::size_t j = 0; j < block; ++j) {
      t[j] = t[j] / rate;
      decay_arg[j] = -t[j] / tau;
      phi[j] = omega * t[j];
      phi2[j] = 2.0f * phi[j];
      phi3[j] = third_partial_multiple * phi[j];
    }
    chime_exp(decay_arg, decay);
    chime_sin(phi, sin1);
    chime_sin(phi2, sin2);
    chime_sin(phi3, sin3);
    for (std::size_t j = 0; j < block; ++j) {
      const float release = std::min(std::max((note.duration - t[j]) / release_secs, 0.0f), 1.0f);
      const float attack = std::min(t[j] / attack_secs, 1.0f);
      const float envelope = decay[j] * (attack * release) * note.amplitude;
      const float wave = (sin1[j] + second_partial_weight * sin2[j]) + third_partial_weight * sin3[j];
      added[j] = wave * envelope;
    }
    const auto end = static_cast<std::size_t>(std::min(block, count - begin));
    float* samples = buffer.data() + s0 + begin;
    for (std::size_t j = 0; j < end; ++j) samples[j] = samples[j] + added[j];
  }
}

void normalise(std::vector<float>& buffer) {
  float peak = 0.0f;
  for (float x : buffer) {
    // Written so that a NaN sample never becomes the peak.
    if (std::fabs(x) > peak) peak = std::fabs(x);
  }
  if (!(peak > 0.0f)) return;
  const float gain = target_peak / peak;
  for (float& x : buffer) x = x * gain;
}

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_tag(std::uint8_t* at, const char (&tag)[5]) { std::copy(tag, tag + 4, at); }

std::int16_t pcm_sample(float x) {
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * full_scale);
}

}  // namespace

std::span<const Note> chime_notes(Sound kind) {
  switch (kind) {
    case Sound::start: return start_notes;
    case Sound::pause: return pause_notes;
    case Sound::focus_end: return focus_end_notes;
    case Sound::break_end: return break_end_notes;
    case Sound::none: break;
  }
  return {};
}

std::vector<float> render_chime(std::span<const Note> notes) {
  float length = 0.0f;
  for (const Note& note : notes) length = std::max(length, note.start + note.duration);
  std::vector<float> buffer(static_cast<std::size_t>(std::max<std::int64_t>(sample_index(length), 0)),
                            0.0f);
  for (const Note& note : notes) add_note(buffer, note);
  normalise(buffer);
  return buffer;
}

std::vector<std::uint8_t> encode_wav(std::span<const float> samples) {
  const auto data_bytes = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> wav(wav_header_bytes + 2 * samples.size());
  std::uint8_t* p = wav.data();
  put_tag(p + 0, "RIFF");
  put_u32(p + 4, 36u + data_bytes);
  put_tag(p + 8, "WAVE");
  put_tag(p + 12, "fmt ");
  put_u32(p + 16, 16);
  put_u16(p + 20, 1);  // integer PCM
  put_u16(p + 22, 1);  // mono
  put_u32(p + 24, chime_sample_rate);
  put_u32(p + 28, chime_sample_rate * 2);
  put_u16(p + 32, 2);
  put_u16(p + 34, 16);
  put_tag(p + 36, "data");
  put_u32(p + 40, data_bytes);
  p += wav_header_bytes;
  for (float x : samples) {
    put_u16(p, static_cast<std::uint16_t>(pcm_sample(x)));
    p += 2;
  }
  return wav;
}

std::vector<float> silent_clip() { return std::vector<float>(chime_sample_rate / 10, 0.0f); }

}  // namespace nk
