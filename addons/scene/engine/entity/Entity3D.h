// An entity of a 3D scene. Its 108-byte record holds the rotation (Euler
// angles in radians or a quaternion, by the record's flag), the position
// and the scale, and receives the 4x4 world matrix.
#pragma once

#include "addons/scene/engine/entity/Entity.h"

namespace tarvo::engine {

class Entity3D : public Entity {
 public:
  Entity3D(Handler handler, EntitySystem& system, uint8_t* record) : Entity(true, handler, system, record) {}

  // local = T · R · S. R is Rx(x) · Ry(y) · Rz(z) for column vectors from
  // Euler angles (sines and cosines in double precision, narrowed to float),
  // or the matrix of the quaternion (x, y, z, w) as it stands, not
  // normalised: a quaternion of length k gives I + k² (R - I).
  void compose() override;
  // The record's world matrix becomes the 16 floats of the world matrix.
  void writeWorld() override;
  // As a bone: takes the world matrix apart once (translation; the column
  // lengths as scale; the rotation of the columns divided by them, as a
  // quaternion) and writes it as the local transform of each bound entity
  // that is 3D and enabled, then lists that entity as dirty, so the next
  // refresh composes and places it. A scale of at most 1e-7 on any axis
  // writes the extraction warning once and gives the identity transform.
  void propagateToBoundEntities() override;
};

}  // namespace tarvo::engine
