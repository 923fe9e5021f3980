// An entity of a 2D scene. Its 56-byte record holds the rotation in
// radians, the position and the scale, and receives the world matrix as a
// 3x3 homogeneous matrix.
#pragma once

#include "addons/scene/engine/entity/Entity.h"

namespace tarvo::engine {

class Entity2D : public Entity {
 public:
  Entity2D(Handler handler, EntitySystem& system, uint8_t* record) : Entity(false, handler, system, record) {}

  // local = T · Rz(-r) · S: a positive angle turns clockwise when y points up.
  void compose() override;
  // The record's 9 floats become rows 0, 1 and 3 of the world matrix's
  // columns 0, 1 and 3 (elements 0, 1, 3, 4, 5, 7, 12, 13, 15).
  void writeWorld() override;
};

}  // namespace tarvo::engine
