// Chime synthesis and WAV encoding on the audio thread. The counter `x_realtime` is how many
// seconds of sound are produced per second of work; the target is at least 1000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "chime.hpp"
#include "chime_math.hpp"

namespace {

constexpr double focus_end_secs = 79380.0 / 44100.0;  // the longest chime

void focus_end_chime(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> wav = nk::encode_wav(nk::render_chime(nk::chime_notes(nk::Sound::focus_end)));
    benchmark::DoNotOptimize(wav.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(focus_end_secs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(focus_end_chime)->Unit(benchmark::kMillisecond);

// The encoding alone, as the peer that shows how much of the work is synthesis.
void focus_end_encoding(benchmark::State& state) {
  const std::vector<float> samples = nk::render_chime(nk::chime_notes(nk::Sound::focus_end));
  for (auto _ : state) {
    std::vector<std::uint8_t> wav = nk::encode_wav(samples);
    benchmark::DoNotOptimize(wav.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(focus_end_secs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(focus_end_encoding)->Unit(benchmark::kMillisecond);

// The floor that the C library sets: only the three sines and the exponential of every note
// sample of the same chime, on the same arguments, with nothing else around them.
void focus_end_library_calls(benchmark::State& state) {
  for (auto _ : state) {
    float sum = 0.0f;
    for (const nk::Note& note : nk::chime_notes(nk::Sound::focus_end)) {
      const auto count = static_cast<int>(note.duration * 44100.0f);
      const float tau = note.duration / 5.0f;
      const float omega = note.frequency * 6.2831855f;
      for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / 44100.0f;
        const float phi = omega * t;
        sum += std::exp(-t / tau) + std::sin(phi) + std::sin(2.0f * phi) + std::sin(3.01f * phi);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(focus_end_secs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(focus_end_library_calls)->Unit(benchmark::kMillisecond);

// The same arguments through the chimes' own block forms, which give the same floats.
void focus_end_block_calls(benchmark::State& state) {
  std::vector<float> sin_args, exp_args;
  for (const nk::Note& note : nk::chime_notes(nk::Sound::focus_end)) {
    const auto count = static_cast<int>(note.duration * 44100.0f);
    const float tau = note.duration / 5.0f;
    const float omega = note.frequency * 6.2831855f;
    for (int i = 0; i < count; ++i) {
      const float t = static_cast<float>(i) / 44100.0f;
      const float phi = omega * t;
      exp_args.push_back(-t / tau);
      sin_args.insert(sin_args.end(), {phi, 2.0f * phi, 3.01f * phi});
    }
  }
  std::vector<float> sin_out(sin_args.size()), exp_out(exp_args.size());
  for (auto _ : state) {
    nk::chime_exp(exp_args, exp_out);
    nk::chime_sin(sin_args, sin_out);
    benchmark::DoNotOptimize(sin_out.data());
    benchmark::DoNotOptimize(exp_out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(focus_end_secs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(focus_end_block_calls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
