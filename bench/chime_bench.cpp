// Chime synthesis and WAV encoding on the audio thread. The counter `x_realtime` is how many
// seconds of sound are produced per second of work; the target is at least 1000.
#include <benchmark/benchmark.h>

#include "chime.hpp"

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

}  // namespace

BENCHMARK_MAIN();
