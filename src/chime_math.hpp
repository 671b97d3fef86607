// The single-precision sine and exponential of the chimes: the same floats as the C library's
// sinf and expf, computed faster and over blocks so that the compiler can vectorise them.
#pragma once

#include <span>

// GCC on x86-64 also builds the marked functions for AVX-512 and for AVX2 with FMA; the loader
// picks the one that the processor runs. An attribute cannot come from a function or template.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define NK_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#else
#define NK_VECTOR_CLONES
#endif

namespace nk {

float chime_sin(float x);
float chime_exp(float x);

// out[i] = chime_sin(x[i]) and chime_exp(x[i]); `out` holds at least as many floats as `x`.
void chime_sin(std::span<const float> x, std::span<float> out);
void chime_exp(std::span<const float> x, std::span<float> out);

}  // namespace nk
