/*
 * Evaluates one activation, chosen by its numeric kind, on a single float. The constants come from
 * the parameter record, while slope is read by kind 9 alone. Comparisons send a NaN down the false
 * branch, so kinds 7 and 9 pass it on while 18 and 19 return 0.
 */
#include "nn/framework/cpu/ScalarActivation.h"

#include <cmath>

#include "nn/framework/runtime/Check.h"

namespace drav::cpu {

namespace {

inline float dexp(float v) { return static_cast<float>(std::exp(static_cast<double>(v))); }

// Limits v to [0, top], not to 1; a NaN becomes 0 because fmax drops it.
inline float unitClamp(float v, float top) { return std::fmin(std::fmax(v, 0.0f), top); }

}  // namespace

float ComputeActivation(const ActivationParams& activation, float x, float slope) {
  const float a = activation.constA;
  const float b = activation.constB;
  switch (activation.activationKind) {
    case 0: return x;
    case 1: return std::fabs(x);
    case 2: return std::fmin(std::fmax(x, a), b);
    case 3: {
      const float scaled = x * a;
      return unitClamp(scaled + b, 1.0f);
    }
    case 4: {
      const float scaled = x * a;
      return unitClamp(scaled + b, 1.0f) * x;
    }
    // For x = 1 this is 4 / 6, about 0.667.
    case 5: return unitClamp(x + 3.0f, 6.0f) / 6.0f;
    case 6: return unitClamp(x + 3.0f, 6.0f) / 6.0f * x;
    case 7: return x >= 0.0f ? x : x * a;
    case 8: {
      const float scaled = a * x;
      return scaled + b;
    }
    case 9: return x >= 0.0f ? x : x * slope;
    case 10: return std::fmax(x, 0.0f);
    case 11: return x >= 0.0f ? std::fmin(x, b) : x * a;
    case 12: return x >= 0.0f ? b * x : b * (a * expm1f(x));
    case 13: return 1.0f / (dexp(-x) + 1.0f);
    case 14: {
      const float e = dexp(x * b);
      return static_cast<float>(std::log(static_cast<double>(e + 1.0f))) * a;
    }
    case 15: return x / (std::fabs(x) + 1.0f);
    case 16: return x / (dexp(-x * a) + 1.0f);
    case 17: return static_cast<float>(std::tanh(static_cast<double>(x * b))) * a;
    // The comparison is strict, so x equal to constA gives 0.
    case 18: return x > a ? 1.0f : 0.0f;
    case 19: return x > a ? x : 0.0f;
    default: DRAV_CHECK(false); return x;
  }
}

}  // namespace drav::cpu
