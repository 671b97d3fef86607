// The chimes' sine and exponential: the very floats of the C library's sinf and expf, for every
// argument the chimes pass, at the edges of the ranges handled without the library, and in the
// block forms whatever the length.
#include "chime_math.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "chime.hpp"
#include "single_float.hpp"

namespace nk {
namespace {

float library_sin(float x) { return std::sin(x); }
float library_exp(float x) { return std::exp(x); }

// Each operation rounded to single precision on its own, as the chime's formula does.
using test::mul;
using test::quo;

struct Arguments {
  std::vector<float> sin;
  std::vector<float> exp;
};

// The arguments of the three sines and the exponential of every sample of the four chimes.
Arguments chime_arguments() {
  Arguments args;
  for (Sound kind : {Sound::start, Sound::pause, Sound::focus_end, Sound::break_end}) {
    const auto notes = chime_notes(kind);
    const auto n = static_cast<std::int64_t>(render_chime(notes).size());
    for (const Note& note : notes) {
      const auto s0 = static_cast<std::int64_t>(mul(note.start, 44100.0f));
      const std::int64_t count = std::min(static_cast<std::int64_t>(mul(note.duration, 44100.0f)), n - s0);
      const float tau = quo(note.duration, 5.0f);
      const float omega = mul(note.frequency, 6.2831855f);
      for (std::int64_t i = 0; i < count; ++i) {
        const float t = quo(static_cast<float>(i), 44100.0f);
        const float phi = mul(omega, t);
        args.sin.insert(args.sin.end(), {phi, mul(2.0f, phi), mul(3.01f, phi)});
        args.exp.push_back(quo(-t, tau));
      }
    }
  }
  return args;
}

// How many of `x` give other bits from the block form, or from the single form, than from the
// library. NaN is compared by its bits too.
struct Differing {
  std::size_t block = 0;
  std::size_t single = 0;
};

Differing differing(const std::vector<float>& x, void (*block)(std::span<const float>, std::span<float>),
                    float (*single)(float), float (*library)(float)) {
  std::vector<float> out(x.size());
  block(x, out);
  Differing d;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const auto want = std::bit_cast<std::uint32_t>(library(x[i]));
    d.block += std::bit_cast<std::uint32_t>(out[i]) != want;
    d.single += std::bit_cast<std::uint32_t>(single(x[i])) != want;
  }
  return d;
}

struct Function {
  const char* name;
  void (*block)(std::span<const float>, std::span<float>);
  float (*single)(float);
  float (*library)(float);
};

const Function functions[] = {
    {"sin", chime_sin, chime_sin, library_sin},
    {"exp", chime_exp, chime_exp, library_exp},
};

TEST(ChimeMath, EveryArgumentOfTheChimesGivesTheLibrarysFloat) {
  const Arguments args = chime_arguments();
  ASSERT_EQ(args.sin.size(), 3 * args.exp.size());
  // Kinds 0 and 1: 3969 samples each; kind 2: 61740 + 70560; kind 3: 52920 + 66150.
  ASSERT_EQ(args.exp.size(), 3969u + 3969u + 61740u + 70560u + 52920u + 66150u);
  const std::vector<float>* lists[] = {&args.sin, &args.exp};
  for (std::size_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(functions[f].name);
    const Differing d = differing(*lists[f], functions[f].block, functions[f].single, functions[f].library);
    EXPECT_EQ(d.block, 0u);
    EXPECT_EQ(d.single, 0u);
  }
}

// Signed zeros, subnormals, the edges of the ranges handled without the library, overflow,
// underflow, infinities and NaN.
TEST(ChimeMath, EdgesGiveTheLibrarysFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float smallest_normal = std::numeric_limits<float>::min();
  std::vector<float> edges = {0.0f,    tiny,     smallest_normal, 1e-30f,  0x1p-12f, 0.5f,    1.0f,
                              1.5707964f, 3.1415927f, 6.2831855f, 79.99f, 80.0f,    80.01f,  88.7f,
                              89.0f,   104.0f,   200.0f,   40000.0f,  65535.99f, 65536.0f, 65536.01f,
                              1e6f,    1e20f,    inf,      nan};
  const std::size_t positive = edges.size();
  for (std::size_t i = 0; i < positive; ++i) edges.push_back(-edges[i]);
  for (const Function& f : functions) {
    SCOPED_TRACE(f.name);
    const Differing d = differing(edges, f.block, f.single, f.library);
    EXPECT_EQ(d.block, 0u);
    EXPECT_EQ(d.single, 0u);
  }
}

// Every 1024th float of each range handled without the library, and a little beyond it.
TEST(ChimeMath, SweepsOfTheRangesGiveTheLibrarysFloat) {
  struct Sweep {
    const char* name;
    float from, to;
  };
  const Sweep sweeps[] = {{"sin", 0x1p-20f, 70000.0f}, {"exp", -90.0f, 90.0f}};
  for (std::size_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(functions[f].name);
    std::vector<float> x;
    for (float v = sweeps[f].from; v < sweeps[f].to;) {
      x.push_back(v);
      // Steps by bits: upward through the positive floats, downward through the negative ones.
      const auto bits = std::bit_cast<std::uint32_t>(v);
      const std::uint32_t step = 1024;
      if (v < 0.0f) {
        v = bits > 0x80000000u + step ? std::bit_cast<float>(bits - step) : 0.0f;
      } else {
        v = std::bit_cast<float>(bits + step);
      }
    }
    ASSERT_GT(x.size(), 100000u);
    const Differing d = differing(x, functions[f].block, functions[f].single, functions[f].library);
    EXPECT_EQ(d.block, 0u);
    EXPECT_EQ(d.single, 0u);
  }
}

// The block forms work in blocks of a fixed size and take the library's arguments in runs:
// lengths around those sizes must give, element for element, what the single forms give, and
// write nothing past the length.
TEST(ChimeMath, BlockFormsMatchTheSingleFormsForAnyLength) {
  const std::size_t lengths[] = {0, 1, 2, 63, 64, 65, 127, 1023, 1024, 1025, 2049, 5000};
  constexpr float guard = 12345.0f;
  for (const Function& f : functions) {
    for (std::size_t length : lengths) {
      SCOPED_TRACE(testing::Message() << f.name << " length " << length);
      std::vector<float> x(length);
      for (std::size_t i = 0; i < length; ++i) x[i] = static_cast<float>(i) * 0.37f - 40.0f;
      std::vector<float> out(length + 1, guard);
      f.block(x, std::span(out).first(length));
      for (std::size_t i = 0; i < length; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(f.single(x[i]))) << i;
      }
      EXPECT_EQ(out[length], guard);
    }
  }
}

}  // namespace
}  // namespace nk
