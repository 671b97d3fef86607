// Single-precision arithmetic for the chime tests: each operation's result passes through a
// volatile float, so it is rounded to single precision on its own and the compiler cannot fuse
// or reorder it.
#pragma once

namespace nk::test {

inline float rounded(float x) {
  volatile float r = x;
  return r;
}
inline float mul(float a, float b) { return rounded(a * b); }
inline float quo(float a, float b) { return rounded(a / b); }
inline float add(float a, float b) { return rounded(a + b); }
inline float sub(float a, float b) { return rounded(a - b); }

}  // namespace nk::test
