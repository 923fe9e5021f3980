// A saved local transform of one 3D entity (its default pose): position,
// scale and a rotation kept as Euler angles, as a quaternion, or both.
#pragma once

#include <array>

namespace tarvo::engine {

class Entity3D;

struct TransformSnapshot {
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> scale{1, 1, 1};
  bool rotationIsQuaternion = false;
  bool hasEuler = false;
  bool hasQuaternion = false;
  std::array<float, 3> eulerAngles{0, 0, 0};         // meaningful when hasEuler
  std::array<float, 4> quaternionValue{0, 0, 0, 1};  // (x, y, z, w), meaningful when hasQuaternion

  // No translation, unit scale, no rotation, in both forms.
  static TransformSnapshot identity();
  // The entity's local transform as its record holds it: the rotation as a
  // quaternion when the record's flag is set, else as its three Euler angles.
  static TransformSnapshot capture(const Entity3D& entity);

  // Writes the snapshot into the entity's record (the quaternion with the
  // record's flag 1 when rotationIsQuaternion, else the Euler angles with
  // the flag 0 and the fourth rotation float left alone), composes the
  // entity and marks it changed, without its descendants.
  void restore(Entity3D& entity) const;
  // The Euler angles; (0, 0, 0) from now on when the snapshot had none.
  const std::array<float, 3>& euler();
  // The quaternion; when the snapshot had none, it is made from the Euler
  // angles as the rotation Ry(y) · Rx(x) · Rz(z), which is not the
  // Rx · Ry · Rz an entity composes from the same angles.
  const std::array<float, 4>& quaternion();
};

}  // namespace tarvo::engine
