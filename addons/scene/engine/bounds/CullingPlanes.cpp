/*
 * Turns a camera's placement and extents into six planes that face into its view volume. The basis
 * is built first and passed to either plane builder, and its backward z is why both step from the
 * eye by subtracting. Nothing is kept between calls.
 */
#include "addons/scene/engine/bounds/CullingPlanes.h"

#include <cmath>

namespace tarvo::engine {

namespace {

CullingPlane planeThrough(const Vector3& normal, const Vector3& point) {
  // With normal (0, 0, -1) through (0, 0, -1), d is -1, so (0, 0, -10) gives 10 - 1 = 9: inside.
  return {normal, point, -vector3::dot(normal, point)};
}

}  // namespace

CameraBasis cameraBasis(const Vector3& eye, const Vector3& target, const Vector3& up) {
  CameraBasis basis;
  basis.z = vector3::normalize(vector3::subtract(eye, target));
  // An up vector of zero, or one exactly along z, makes this cross product zero and the axis
  // non-finite.
  basis.x = vector3::normalize(vector3::cross(up, basis.z));
  // Already unit length, being the cross product of two perpendicular unit vectors.
  basis.y = vector3::cross(basis.z, basis.x);
  return basis;
}

CullingPlanes perspectivePlanes(const Vector3& eye, const CameraBasis& basis, float fov, float aspect, float near,
                                float far) {
  const auto& [x, y, z] = basis;
  const float h = static_cast<float>(std::tan(static_cast<double>(fov) / 2)) * near;
  const float w = h * aspect;
  const Vector3 nearCenter = vector3::subtract(eye, vector3::scale(z, near));
  const Vector3 farCenter = vector3::subtract(eye, vector3::scale(z, far));
  // These edge points must differ from the eye, since their directions from it are normalized
  // below; near therefore has to be nonzero.
  const Vector3 top = vector3::add(nearCenter, vector3::scale(y, h));
  const Vector3 bottom = vector3::subtract(nearCenter, vector3::scale(y, h));
  const Vector3 left = vector3::subtract(nearCenter, vector3::scale(x, w));
  const Vector3 right = vector3::add(nearCenter, vector3::scale(x, w));
  // Opposite sides swap the cross product's operands, which keeps both normals pointing inward.
  return {
      planeThrough(vector3::negate(z), nearCenter),
      planeThrough(z, farCenter),
      planeThrough(vector3::cross(vector3::normalize(vector3::subtract(top, eye)), x), top),
      planeThrough(vector3::cross(x, vector3::normalize(vector3::subtract(bottom, eye))), bottom),
      planeThrough(vector3::cross(vector3::normalize(vector3::subtract(left, eye)), y), left),
      planeThrough(vector3::cross(y, vector3::normalize(vector3::subtract(right, eye))), right),
  };
}

CullingPlanes orthographicPlanes(const Vector3& eye, const CameraBasis& basis, float left, float right, float bottom,
                                 float top, float near, float far) {
  const auto& [x, y, z] = basis;
  const Vector3 nearCenter = vector3::subtract(eye, vector3::scale(z, near));
  const Vector3 farCenter = vector3::subtract(eye, vector3::scale(z, far));
  // The offsets carry their own sign, so all four are added: left -5 puts its plane at x = -5,
  // facing +x.
  return {
      planeThrough(vector3::negate(z), nearCenter),
      planeThrough(z, farCenter),
      planeThrough(vector3::negate(y), vector3::add(nearCenter, vector3::scale(y, top))),
      planeThrough(y, vector3::add(nearCenter, vector3::scale(y, bottom))),
      planeThrough(x, vector3::add(nearCenter, vector3::scale(x, left))),
      planeThrough(vector3::negate(x), vector3::add(nearCenter, vector3::scale(x, right))),
  };
}

}  // namespace tarvo::engine
