// Three-float vectors for the camera and sphere arithmetic of culling, in
// float throughout except the normalisation's square root, which is taken in
// double precision and narrowed.
#pragma once

#include <array>
#include <cmath>

namespace tarvo::engine {

using Vector3 = std::array<float, 3>;

namespace vector3 {

inline Vector3 add(const Vector3& a, const Vector3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vector3 subtract(const Vector3& a, const Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vector3 scale(const Vector3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline Vector3 negate(const Vector3& a) { return {-a[0], -a[1], -a[2]}; }
inline float dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// a divided by its length; a zero vector gives non-finite elements.
inline Vector3 normalize(const Vector3& a) {
  const auto length = static_cast<float>(std::sqrt(static_cast<double>(dot(a, a))));
  return {a[0] / length, a[1] / length, a[2] / length};
}

}  // namespace vector3

}  // namespace tarvo::engine
