// Scalar float32 replays of the order in which the 3x3 pack 1 to 8 and
// pack 8 kernels accumulate, for cases with explicit (non-negative) pads:
// each value starts from the bias and takes its products in the kernels'
// sequence, rounded as the form rounds them (separately in AVX, fused in
// AVX2), so a kernel's result can be checked to the bit.
#pragma once

#include <cmath>
#include <vector>

#include "nn/layers/conv/tests/ConvCases.h"

namespace vorn::test {

// The case's input with its pads filled, channel by channel.
struct PaddedCaseInput {
  int c = 0, h = 0, w = 0;
  std::vector<float> values;
  float at(int q, int y, int x) const { return values[(static_cast<size_t>(q) * h + y) * w + x]; }
};

inline PaddedCaseInput padded_case_input(const ConvCase& c) {
  PaddedCaseInput p;
  p.c = c.cin;
  p.h = c.h + c.pt + c.pb;
  p.w = c.w + c.pl + c.pr;
  p.values.assign(static_cast<size_t>(p.c) * p.h * p.w, c.fill);
  for (int q = 0; q < c.cin; ++q)
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        p.values[(static_cast<size_t>(q) * p.h + y + c.pt) * p.w + x + c.pl] =
            c.x[(static_cast<size_t>(q) * c.h + y) * c.w + x];
  return p;
}

// acc + x * w with one rounding (fused) or two.
inline float replay_madd(bool fused, float acc, float x, float w) { return fused ? std::fma(x, w, acc) : acc + x * w; }

inline float case_weight(const ConvCase& c, int o, int i, int t) {
  return c.weights[(static_cast<size_t>(o) * c.cin + i) * 9 + t];
}

// Pack 1 to 8: the bias, then for each input channel its nine taps in
// order, one running value.
inline std::vector<float> replay_pack1to8(const ConvCase& c, bool fused) {
  const PaddedCaseInput in = padded_case_input(c);
  std::vector<float> out;
  for (int o = 0; o < c.cout; ++o)
    for (int y = 0; y < c.oh; ++y)
      for (int x = 0; x < c.ow; ++x) {
        float v = c.bias != 0 ? c.bias_values[o] : 0.f;
        for (int q = 0; q < c.cin; ++q)
          for (int t = 0; t < 9; ++t)
            v = replay_madd(fused, v, in.at(q, c.sy * y + t / 3, c.sx * x + t % 3), case_weight(c, o, q, t));
        out.push_back(v);
      }
  return out;
}

// Pack 8: per input group of 8 channels, A (the running value) takes the
// even input lanes and B the odd ones, tap by tap, and the value becomes
// A + B. `one_chain` instead adds all 72 products to the running value in
// the same sequence, the order the kernel must not use.
inline std::vector<float> replay_pack8(const ConvCase& c, bool fused, bool one_chain = false) {
  const PaddedCaseInput in = padded_case_input(c);
  std::vector<float> out;
  for (int o = 0; o < c.cout; ++o)
    for (int y = 0; y < c.oh; ++y)
      for (int x = 0; x < c.ow; ++x) {
        float v = c.bias != 0 ? c.bias_values[o] : 0.f;
        for (int g = 0; g < c.cin / 8; ++g) {
          float a = v, b = 0.f;
          for (int t = 0; t < 9; ++t)
            for (int i = 0; i < 8; ++i) {
              const float xv = in.at(8 * g + i, y + t / 3, x + t % 3);
              const float w = case_weight(c, o, 8 * g + i, t);
              if (one_chain || i % 2 == 0) {
                a = replay_madd(fused, a, xv, w);
              } else if (t == 0 && i == 1 && !fused) {
                b = xv * w;
              } else {
                b = replay_madd(fused, b, xv, w);
              }
            }
          v = one_chain ? a : a + b;
        }
        out.push_back(v);
      }
  return out;
}

}  // namespace vorn::test
