/*
 * Finds a quaternion component from the matrix diagonal, then divides sums or differences of
 * off-diagonal elements by four times that component to get the other three.
 */
#include "addons/scene/engine/entity/RotationQuaternion.h"

#include <cmath>

namespace tarvo::engine {

namespace {

// 2 · sqrt(value), the root in double precision.
float twiceRoot(float value) { return static_cast<float>(2.0 * std::sqrt(static_cast<double>(value))); }

}  // namespace

std::array<float, 4> quaternionFromRotationMatrix(const float (&r)[3][3]) {
  const float trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    // s is 4w and exceeds 2 here, so the division is well conditioned. A quarter turn about z has
    // trace 1, s about 2.828, and z = 2 / 2.828 = 0.707.
    const float s = twiceRoot(trace + 1);
    const float inverse = 1 / s;
    return {(r[2][1] - r[1][2]) * inverse, (r[0][2] - r[2][0]) * inverse, (r[1][0] - r[0][1]) * inverse, s / 4};
  }
  if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const float s = twiceRoot(1 + r[0][0] - r[1][1] - r[2][2]);
    const float inverse = 1 / s;
    return {s / 4, (r[0][1] + r[1][0]) * inverse, (r[0][2] + r[2][0]) * inverse, (r[2][1] - r[1][2]) * inverse};
  }
  if (r[1][1] > r[2][2]) {
    const float s = twiceRoot(1 + r[1][1] - r[0][0] - r[2][2]);
    const float inverse = 1 / s;
    return {(r[0][1] + r[1][0]) * inverse, s / 4, (r[1][2] + r[2][1]) * inverse, (r[0][2] - r[2][0]) * inverse};
  }
  // With the whole diagonal 0, s is 2 and each off-diagonal 1 contributes 0.5.
  const float s = twiceRoot(1 + r[2][2] - r[0][0] - r[1][1]);
  const float inverse = 1 / s;
  return {(r[0][2] + r[2][0]) * inverse, (r[1][2] + r[2][1]) * inverse, s / 4, (r[1][0] - r[0][1]) * inverse};
}

}  // namespace tarvo::engine
