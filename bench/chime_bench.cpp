// Chime synthesis and WAV encoding on the audio thread. The counter `x_realtime` is how many
// seconds of sound are produced per second of work; the target is at least 1000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "chime.hpp"
#include "chime_math.hpp"

namespace {

constexpr double focus_end_secs = 79380.0 / 44100.0;  // the longest chime

void count_realtime(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(focus_end_secs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void focus_end_chime(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> wav = nk::encode_wav(nk::render_chime(nk::chime_notes(nk::Sound::focus_end)));
    benchmark::DoNotOptimize(wav.data());
  }
  count_realtime(state);
}
BENCHMARK(focus_end_chime)->Unit(benchmark::kMillisecond);

// The encoding alone, as the peer that shows how much of the work is synthesis.
void focus_end_encoding(benchmark::State& state) {
  const std::vector<float> samples = nk::render_chime(nk::chime_notes(nk::Sound::focus_end));
  for (auto _ : state) {
    std::vector<std::uint8_t> wav = nk::encode_wav(samples);
    benchmark::DoNotOptimize(wav.data());
  }
  count_realtime(state);
}
BENCHMARK(focus_end_encoding)->Unit(benchmark::kMillisecond);

// The arguments that the longest chime passes to the sine and the exponential, in order.
struct MathArguments {
  std::vector<float> sin;
  std::vector<float> exp;
};

MathArguments focus_end_arguments() {
  MathArguments args;
  for (const nk::Note& note : nk::chime_notes(nk::Sound::focus_end)) {
    const auto count = static_cast<int>(note.duration * 44100.0f);
    const float tau = note.duration / 5.0f;
    const float omega = note.frequency * 6.2831855f;
    for (int i = 0; i < count; ++i) {
      const float t = static_cast<float>(i) / 44100.0f;
      const float phi = omega * t;
      args.exp.push_back(-t / tau);
      args.sin.insert(args.sin.end(), {phi, 2.0f * phi, 3.01f * phi});
    }
  }
  return args;
}

// The floor that the C library sets: only its sines and exponentials of the same arguments.
void focus_end_library_calls(benchmark::State& state) {
  const MathArguments args = focus_end_arguments();
  std::vector<float> sin_out(args.sin.size()), exp_out(args.exp.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < args.exp.size(); ++i) exp_out[i] = std::exp(args.exp[i]);
    for (std::size_t i = 0; i < args.sin.size(); ++i) sin_out[i] = std::sin(args.sin[i]);
    benchmark::DoNotOptimize(sin_out.data());
    benchmark::DoNotOptimize(exp_out.data());
  }
  count_realtime(state);
}
BENCHMARK(focus_end_library_calls)->Unit(benchmark::kMillisecond);

// The same arguments through the chimes' own block forms, which give the same floats.
void focus_end_block_calls(benchmark::State& state) {
  const MathArguments args = focus_end_arguments();
  std::vector<float> sin_out(args.sin.size()), exp_out(args.exp.size());
  for (auto _ : state) {
    nk::chime_exp(args.exp, exp_out);
    nk::chime_sin(args.sin, sin_out);
    benchmark::DoNotOptimize(sin_out.data());
    benchmark::DoNotOptimize(exp_out.data());
  }
  count_realtime(state);
}
BENCHMARK(focus_end_block_calls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
