/*
 * Builds the matrix in closed form; zero for both arguments yields the identity, since s is 1 and
 * both shift offsets are 0.
 */
#include "media/core/renderer/video/backend/RkColorMatrix.h"

#include <cmath>
#include <cstdint>

RkColorMatrix rkBuildColorMatrix(int saturation, int colorShift) {
  constexpr double kPi = 3.1415927;
  // Widening first keeps a saturation near INT_MAX from overflowing; -100 gives s = 0, plain grey.
  const float s = static_cast<float>(int64_t{saturation} + 100) / 100.0f;
  const float t = static_cast<float>(colorShift) / 100.0f;
  const float lr = 0.3086f * (1.0f - s);
  const float lg = 0.6094f * (1.0f - s);
  const float lb = 0.082f * (1.0f - s);
  const float x = static_cast<float>(std::sin(-t * 1.5 * kPi) * -90.0 / 255.0);
  const float z = static_cast<float>(std::sin(t * 0.5 * kPi) * 110.0 / 255.0);
  return RkColorMatrix{lr + s, lr,     lr,     0.0f,  //
                       lg,     lg + s, lg,     0.0f,  //
                       lb,     lb,     lb + s, 0.0f,  //
                       x,      -0.4f * x - 0.2f * z, z, 1.0f};
}
