// The gate functions of the recurrent layers: evaluated in double from the
// float32 argument, rounded to float32.
#pragma once

#include <cmath>

namespace vorn {

inline float recurrent_sigmoid(float v) { return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v)))); }

inline float recurrent_tanh(float v) { return static_cast<float>(std::tanh(static_cast<double>(v))); }

// bias + the input products in order + the recurrent products in order, in
// float32.
inline float recurrent_gate_sum(float bias, const float* w_in, const float* x, int inputs, const float* w_rec,
                                const float* h, int units) {
  float a = bias;
  for (int i = 0; i < inputs; ++i) a += w_in[i] * x[i];
  for (int j = 0; j < units; ++j) a += w_rec[j] * h[j];
  return a;
}

}  // namespace vorn
