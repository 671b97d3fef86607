// Each value is evaluated in double precision, within a thousandth of a float's last place,
// and rounded once to float. That float is the C library's answer too unless the value lies
// near the midpoint between two floats, where the library's own error (at most about 0.56 of
// a last place for sinf, 0.502 for expf) may round it the other way. Those few arguments, and
// those outside the ranges handled here, are passed to the library itself.
#include "chime_math.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace nk {
namespace {

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer, held in the low bits.
constexpr double round_shift = 0x1.8p52;

// pi in three parts: k * pi_hi and k * pi_mid are exact for |k| < 2^15.
constexpr double inv_pi = 0x1.45f306dc9c883p-2;
constexpr double pi_hi = 0x1.921fb54440000p+1;
constexpr double pi_mid = 0x1.68c234c4c8000p-38;
constexpr double pi_lo = -0x1.9d747f23e32edp-78;
constexpr double sin_limit = 65536.0;

// ln 2 in two parts: k * ln2_hi is exact for |k| < 2^9.
constexpr double log2_e = 0x1.71547652b82fep+0;
constexpr double ln2_hi = 0x1.62e42fefa3a00p-1;
constexpr double ln2_lo = -0x1.0ca86c3898d00p-49;
// exp of [-80, 80] is a normal float.
constexpr double exp_limit = 80.0;

// How near a float midpoint a value may lie before the library must decide, in units of 2^-29
// of a float's last place within the value's binade: 1/16 of a place for the sine, 1/256 for
// the exponential.
constexpr std::int64_t sin_margin = std::int64_t{1} << 25;
constexpr std::int64_t exp_margin = std::int64_t{1} << 21;

// The value rounded to float, or NaN when it is out of range or lies within `margin` of a
// float midpoint. The choice is made on the bits of the double, in 64-bit lanes like the rest:
// a conditional would let GCC move the rounding into a branch, and a loop with a branch is not
// vectorised.
float round_or_nan(double value, bool in_range, std::int64_t margin) {
  constexpr std::uint64_t below_float = (std::uint64_t{1} << 29) - 1;
  constexpr std::int64_t midpoint = std::int64_t{1} << 28;
  constexpr std::uint64_t nan_bits = 0x7ff8000000000000;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::int64_t from_midpoint = static_cast<std::int64_t>(bits & below_float) - midpoint;
  const bool sure = in_range & ((from_midpoint >= margin) | (from_midpoint <= -margin));
  const std::uint64_t keep = 0 - std::uint64_t{sure};
  return static_cast<float>(std::bit_cast<double>((bits & keep) | (nan_bits & ~keep)));
}

// sin x for |x| <= sin_limit, or NaN where the library must answer.
inline float sin_or_nan(float x) {
  // sin is odd: work on |x| and give the result the sign of x, so that sin -0 is -0.
  const double xd = x;
  const double ax = std::fabs(xd);
  // |x| = k * pi + r with |r| <= pi / 2, and sin |x| = (-1)^k sin r.
  const double shifted = ax * inv_pi + round_shift;
  const double k = shifted - round_shift;
  const double r = ((ax - k * pi_hi) - k * pi_mid) - k * pi_lo;
  const double r2 = r * r;
  // Taylor series to r^15; the first term left out is below 2^-37 for |r| <= pi / 2.
  double p = 1.0 / 1307674368000.0;
  p = p * r2 - 1.0 / 6227020800.0;
  p = p * r2 + 1.0 / 39916800.0;
  p = p * r2 - 1.0 / 362880.0;
  p = p * r2 + 1.0 / 5040.0;
  p = p * r2 - 1.0 / 120.0;
  p = p * r2 + 1.0 / 6.0;
  const double sin_r = r - (r * r2) * p;
  const std::uint64_t odd_k = std::bit_cast<std::uint64_t>(shifted) << 63;
  const std::uint64_t sign_x = std::bit_cast<std::uint64_t>(xd) & (std::uint64_t{1} << 63);
  const double value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(sin_r) ^ odd_k ^ sign_x);
  return round_or_nan(value, ax <= sin_limit, sin_margin);
}

// e^x for |x| <= exp_limit, or NaN where the library must answer.
inline float exp_or_nan(float x) {
  const double xd = x;
  // x = k * ln 2 + r with |r| <= ln 2 / 2, and e^x = 2^k e^r.
  const double shifted = xd * log2_e + round_shift;
  const double k = shifted - round_shift;
  const double r = (xd - k * ln2_hi) - k * ln2_lo;
  // Taylor series to r^10; the first term left out is below 2^-42 for |r| <= 0.35.
  double p = 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // 2^k enters as k added to the exponent field: k is in the low bits of `shifted`.
  const std::uint64_t k_bits = std::bit_cast<std::uint64_t>(shifted) << 52;
  const double value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(p) + k_bits);
  return round_or_nan(value, std::fabs(xd) <= exp_limit, exp_margin);
}

// The library answers scattered sine arguments about twice as fast (measured) when those of
// an even and those of an odd quarter turn come in separate runs: it takes a different path
// for each. The exponential needs no such order.
std::uint64_t odd_quarter_turn(float x) {
  constexpr float two_over_pi = 0.63661975f;
  constexpr float round_shift_float = 0x1.8p23f;  // rounds to an integer in the low bits
  return std::bit_cast<std::uint32_t>(x * two_over_pi + round_shift_float) & 1;
}
std::uint64_t one_run(float) { return 0; }

// Values go through blocks of a fixed size, each written into an array of its own: GCC's
// cheapest vectorising (at -O2) takes only loops with a known count and no possible overlap of
// input and output. The library's arguments of several blocks are then taken run by run.
constexpr std::size_t block = 64;
constexpr std::size_t blocks_per_round = 16;
using UnsureBits = std::array<std::uint64_t, blocks_per_round>;

template <float (*Fast)(float), float (*Library)(float), std::uint64_t (*Run)(float)>
[[gnu::always_inline]] inline void evaluate(std::span<const float> x, std::span<float> out) {
  for (std::size_t round = 0; round < x.size(); round += block * blocks_per_round) {
    // One bit for each argument that the library must answer, in one of two runs.
    std::array<UnsureBits, 2> unsure{};
    for (std::size_t b = 0; b < blocks_per_round && round + b * block < x.size(); ++b) {
      const std::size_t start = round + b * block;
      const std::size_t count = std::min(block, x.size() - start);
      const float* in = x.data() + start;
      std::array<float, block> padded;
      if (count < block) {
        // Both functions answer 0 without the library, so the padding never asks for it.
        padded.fill(0.0f);
        in = std::copy_n(in, count, padded.begin()) - count;
      }
      std::array<float, block> fast;
      for (std::size_t i = 0; i < block; ++i) fast[i] = Fast(in[i]);
      std::copy_n(fast.begin(), count, out.begin() + static_cast<std::ptrdiff_t>(start));
      for (std::size_t i = 0; i < block; ++i) {
        const std::uint64_t bit = std::uint64_t{std::isnan(fast[i])} << i;
        const std::uint64_t run = Run(in[i]);
        unsure[0][b] |= bit & (run - 1);
        unsure[1][b] |= bit & (0 - run);
      }
    }
    for (const UnsureBits& run : unsure) {
      for (std::size_t b = 0; b < blocks_per_round; ++b) {
        for (std::uint64_t bits = run[b]; bits != 0; bits &= bits - 1) {
          const std::size_t i = round + b * block + static_cast<std::size_t>(std::countr_zero(bits));
          out[i] = Library(x[i]);
        }
      }
    }
  }
}

float library_sin(float x) { return std::sin(x); }
float library_exp(float x) { return std::exp(x); }

}  // namespace

float chime_sin(float x) {
  const float y = sin_or_nan(x);
  return std::isnan(y) ? std::sin(x) : y;
}

float chime_exp(float x) {
  const float y = exp_or_nan(x);
  return std::isnan(y) ? std::exp(x) : y;
}

NK_VECTOR_CLONES void chime_sin(std::span<const float> x, std::span<float> out) {
  evaluate<sin_or_nan, library_sin, odd_quarter_turn>(x, out);
}

NK_VECTOR_CLONES void chime_exp(std::span<const float> x, std::span<float> out) {
  evaluate<exp_or_nan, library_exp, one_run>(x, out);
}

}  // namespace nk
