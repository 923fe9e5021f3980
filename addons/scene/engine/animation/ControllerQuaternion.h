// The quaternion arithmetic of the animator controller: (x, y, z, w) with w
// the scalar part, products in single precision, sines, cosines and square
// roots in double precision, as the controller's results are defined.
#pragma once

#include <array>

namespace tarvo::engine::controller_quaternion {

using Quaternion = std::array<float, 4>;

// a ⊗ b, the Hamilton product: for a rotation of column vectors, b first.
Quaternion product(const Quaternion& a, const Quaternion& b);
Quaternion conjugate(const Quaternion& q);
float dot(const Quaternion& a, const Quaternion& b);
// q divided by its length (the squares summed in single precision, the
// root taken in double). A zero or not-a-number length gives non-finite
// components; the caller decides what to do with them.
Quaternion normalised(const Quaternion& q);
bool isFinite(const Quaternion& q);
// qY(y) ⊗ qX(x) ⊗ qZ(z), with qX(a) = (sin(a/2), 0, 0, cos(a/2)) and likewise.
Quaternion fromEuler(float x, float y, float z);

}  // namespace tarvo::engine::controller_quaternion
