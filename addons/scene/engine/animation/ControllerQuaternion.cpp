/*
 * Does quaternion arithmetic on (x, y, z, w) arrays and builds a rotation from Euler angles in
 * radians by multiplying three single-axis quaternions.
 */
#include "addons/scene/engine/animation/ControllerQuaternion.h"

#include <cmath>

namespace tarvo::engine::controller_quaternion {

Quaternion product(const Quaternion& a, const Quaternion& b) {
  return {
      a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
      a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
      a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
  };
}

// This is the inverse only for a unit quaternion, as nothing divides by the squared length.
Quaternion conjugate(const Quaternion& q) { return {-q[0], -q[1], -q[2], q[3]}; }

float dot(const Quaternion& a, const Quaternion& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

Quaternion normalised(const Quaternion& q) {
  const float squared = dot(q, q);
  const double length = std::sqrt(static_cast<double>(squared));
  Quaternion out;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(q[i] / length);
  return out;
}

bool isFinite(const Quaternion& q) {
  return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

Quaternion fromEuler(float x, float y, float z) {
  // `index` is the slot that takes the sine: an angle of π about y gives (0, 1, 0, about 0).
  const auto axis = [](float angle, int index) {
    const double half = static_cast<double>(angle) / 2;
    Quaternion q{0, 0, 0, static_cast<float>(std::cos(half))};
    q[index] = static_cast<float>(std::sin(half));
    return q;
  };
  // On column vectors z turns first, then x, then y; products do not commute, so another order
  // gives another rotation.
  return product(product(axis(y, 1), axis(x, 0)), axis(z, 2));
}

}  // namespace tarvo::engine::controller_quaternion
