/*
 * Applies a convolution's fused activation to single values, with the kind and its two parameters
 * copied out of the argument blob beforehand.
 */
#include "nn/layers/conv/ConvActivation.h"

#include <cmath>

#include "nn/layers/core/Mat.h"

namespace vorn {

ConvActivation conv_activation(int kind, const Mat& args) {
  ConvActivation a;
  a.kind = kind;
  const int count = args.is_empty() ? 0 : args.w * args.h * args.d * args.c;
  const float* values = static_cast<const float*>(args.data);
  if (count >= 1) a.a0 = values[0];
  if (count >= 2) a.a1 = values[1];
  return a;
}

int conv_activation_arg_count(int kind) {
  if (kind == 2) return 1;
  if (kind == 3 || kind == 6) return 2;
  return 0;
}

float apply_conv_activation(float x, const ConvActivation& a) {
  switch (a.kind) {
    case 1: return std::fmax(x, 0.f);
    case 2: return x > 0.f ? x : x * a.a0;
    case 3: return std::fmin(std::fmax(x, a.a0), a.a1);
    case 4: return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
    case 5: {
      const double v = x;
      return static_cast<float>(v * std::tanh(std::log(std::exp(v) + 1.0)));
    }
    // For a positive a0, the line a0 * x + a1 reaches 0 at lower and 1 at upper, so the three
    // branches join without a jump. With a0 0.25 and a1 0.5 the bounds are -2 and 2, and x = 1
    // gives 1 * 0.75.
    case 6: {
      const float lower = -a.a1 / a.a0;
      const float upper = 1.f / a.a0 + lower;
      if (x < lower) return 0.f;
      if (x > upper) return x;
      return x * (x * a.a0 + a.a1);
    }
    default: return x;
  }
}

}  // namespace vorn
