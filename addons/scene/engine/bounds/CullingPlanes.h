// The six planes of a camera's view volume, each with its normal pointing
// inward: a point p is on the inner side when normal · p + d >= 0.
//
// The camera's basis: z = normalize(eye - target) (backward), x =
// normalize(up × z) (right), y = z × x (up); each normalisation divides by
// the square root of the sum of squares, taken in double precision.
#pragma once

#include <array>

#include "addons/scene/engine/bounds/Vector3.h"

namespace tarvo::engine {

struct CullingPlane {
  Vector3 normal;
  Vector3 point;
  float d;  // -(normal · point)
};

struct CameraBasis {
  Vector3 x;
  Vector3 y;
  Vector3 z;
};

// The planes in test order: near, far, top, bottom, left, right.
using CullingPlanes = std::array<CullingPlane, 6>;

CameraBasis cameraBasis(const Vector3& eye, const Vector3& target, const Vector3& up);
// A perspective camera: fov is the full vertical angle in radians. The side
// planes pass through the eye and the edges of the near rectangle (half
// height tan(fov / 2) · near, half width that times aspect).
CullingPlanes perspectivePlanes(const Vector3& eye, const CameraBasis& basis, float fov, float aspect, float near,
                                float far);
// An orthographic camera: left, right, bottom and top are signed offsets
// along the camera's x and y from the eye (a box of width 10 centred on the
// view axis has left -5 and right 5).
CullingPlanes orthographicPlanes(const Vector3& eye, const CameraBasis& basis, float left, float right, float bottom,
                                 float top, float near, float far);

}  // namespace tarvo::engine
