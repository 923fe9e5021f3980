// The entity interface that an entity binding object offers to native code
// (asked for by the type name below): world-space reads and writes of one
// entity, named by its handler. Every operation acts only on an entity that
// exists and is 3D; for any other handler the reads give the neutral values
// (0, null, the origin, the identity rotation) and the writes do nothing.
#pragma once

#include <array>
#include <cstdint>

#include "addons/scene/engine/Handler.h"

namespace tarvo::engine {

class IEntity {
 public:
  static constexpr char kBindingTypeName[] = "tarvo::engine::IEntity";

  // The entity's subtree-change counter.
  virtual uint32_t subtreeChangeCounter(Handler handler) = 0;
  // The entity's name (valid until it is renamed or destroyed).
  virtual const char* name(Handler handler) = 0;
  // Elements 12, 13 and 14 of the world matrix.
  virtual std::array<float, 3> worldPosition(Handler handler) = 0;
  // The world rotation (x, y, z, w): the world matrix with the product of
  // the local scales of the entity and its ancestors divided out of its
  // columns, as a quaternion.
  virtual std::array<float, 4> worldRotation(Handler handler) = 0;
  // Sets the local position so that the world position becomes (x, y, z)
  // as far as the parent's translation goes: only the parent's world
  // translation is subtracted, its rotation and scale are not undone (games
  // rely on this). With `refresh`, the entity is composed at once and
  // marked changed, without being listed as dirty.
  virtual void setWorldPosition(float x, float y, float z, Handler handler, bool refresh) = 0;
  // Sets the local rotation to the inverse (conjugate) of the parent's world
  // rotation times (x, y, z, w), or to (x, y, z, w) without a parent, as a
  // quaternion. `refresh` as above.
  virtual void setWorldRotation(float x, float y, float z, float w, Handler handler, bool refresh) = 0;
  // Elements 0, 5 and 10 of the world matrix.
  virtual std::array<float, 3> worldDiagonal(Handler handler) = 0;

 protected:
  // Never deleted through the interface.
  ~IEntity() = default;
};

}  // namespace tarvo::engine
