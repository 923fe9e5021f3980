/*
 * Answers queries and makes edits on 3D entities by handler; a handler that names none yields a
 * neutral value or changes nothing. Reads of position and rotation come from the stored world
 * matrix, so they show its last update. The setters make a world value relative to the parent,
 * write it into the record, and on request compose the local matrix at once; the world matrix is
 * not recalculated here.
 */
#include "addons/scene/engine/entity/EntityInterface.h"

#include "addons/scene/common/Matrix4.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/RotationQuaternion.h"
#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

namespace {

using WorldQuaternion = std::array<float, 4>;  // (x, y, z, w)

// The Hamilton product a · b.
WorldQuaternion multiplyWorldQuaternions(const WorldQuaternion& a, const WorldQuaternion& b) {
  // The order matters, as b turns first: (0, 0, 1, 0) · (1, 0, 0, 0) gives (0, 1, 0, 0), while
  // swapped operands give (0, -1, 0, 0).
  return {
      a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
      a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
      a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
      a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2],
  };
}

// The entity's own scale per axis, as its record holds it; a 2D record (a
// 2D ancestor under a 3D entity) has no z scale, which counts as 1.
std::array<float, 3> ownRecordScale(const Entity& entity) {
  if (!entity.is3D()) {
    return {readRecordFloat(entity.record(), entity2d_record::kScale, 0),
            readRecordFloat(entity.record(), entity2d_record::kScale, 1), 1};
  }
  return {readRecordFloat(entity.record(), entity3d_record::kScale, 0),
          readRecordFloat(entity.record(), entity3d_record::kScale, 1),
          readRecordFloat(entity.record(), entity3d_record::kScale, 2)};
}

// Takes the scale out of the world matrix by dividing its columns by the product of the record
// scales along the parent chain. An entity scaled by 2 under a parent scaled by 3 has its columns
// divided by 6. The records must still hold the scales that the matrix was built from.
WorldQuaternion worldRotationOfEntity(const Entity& entity) {
  std::array<float, 3> scale{1, 1, 1};
  for (const Entity* link = &entity; link != nullptr; link = link->parent()) {
    const std::array<float, 3> own = ownRecordScale(*link);
    for (int axis = 0; axis < 3; ++axis) scale[axis] *= own[axis];
  }
  const float diagonal[16] = {scale[0], 0, 0, 0, 0, scale[1], 0, 0, 0, 0, scale[2], 0, 0, 0, 0, 1};
  float unscale[16];
  matrix4::inverse(diagonal, unscale);
  float rotation[16];
  matrix4::product(entity.worldMatrix(), unscale, rotation);
  float r[3][3];
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) r[row][column] = rotation[4 * column + row];
  }
  return quaternionFromRotationMatrix(r);
}

void recomposeAtOnce(Entity& entity) {
  entity.compose();
  entity.markChanged(false);
}

}  // namespace

Entity* EntityInterface::entity3D(Handler handler) const {
  Entity* entity = context_->entitySystem().findEntity(handler);
  return entity != nullptr && entity->is3D() ? entity : nullptr;
}

uint32_t EntityInterface::subtreeChangeCounter(Handler handler) {
  const Entity* entity = entity3D(handler);
  return entity == nullptr ? 0 : entity->subtreeChangeCounter();
}

const char* EntityInterface::name(Handler handler) {
  const Entity* entity = entity3D(handler);
  return entity == nullptr ? nullptr : entity->name().c_str();
}

std::array<float, 3> EntityInterface::worldPosition(Handler handler) {
  const Entity* entity = entity3D(handler);
  if (entity == nullptr) return {0, 0, 0};
  const float* world = entity->worldMatrix();
  return {world[12], world[13], world[14]};
}

std::array<float, 4> EntityInterface::worldRotation(Handler handler) {
  const Entity* entity = entity3D(handler);
  return entity == nullptr ? WorldQuaternion{0, 0, 0, 1} : worldRotationOfEntity(*entity);
}

// With `refresh` false only the record changes; the local matrix keeps its old value until the
// entity is composed, for example after being listed as dirty.
void EntityInterface::setWorldPosition(float x, float y, float z, Handler handler, bool refresh) {
  Entity* entity = entity3D(handler);
  if (entity == nullptr) return;
  std::array<float, 3> position{x, y, z};
  if (const Entity* parent = entity->parent()) {
    for (int axis = 0; axis < 3; ++axis) position[axis] -= parent->worldMatrix()[12 + axis];
  }
  for (uint32_t axis = 0; axis < 3; ++axis) {
    writeRecordFloat(entity->record(), entity3d_record::kPosition, axis, position[axis]);
  }
  if (refresh) recomposeAtOnce(*entity);
}

void EntityInterface::setWorldRotation(float x, float y, float z, float w, Handler handler, bool refresh) {
  Entity* entity = entity3D(handler);
  if (entity == nullptr) return;
  WorldQuaternion rotation{x, y, z, w};
  if (const Entity* parent = entity->parent()) {
    const WorldQuaternion parentRotation = worldRotationOfEntity(*parent);
    // For a unit quaternion the conjugate is the inverse, so the product takes the parent's turn
    // off the wanted one. With parent and target both at 90° about z, (0, 0, -0.707, 0.707) · (0,
    // 0, 0.707, 0.707) leaves the identity (0, 0, 0, 1).
    const WorldQuaternion inverse{-parentRotation[0], -parentRotation[1], -parentRotation[2], parentRotation[3]};
    rotation = multiplyWorldQuaternions(inverse, rotation);
  }
  uint8_t* record = entity->record();
  record[entity3d_record::kRotationIsQuaternion] = 1;
  for (uint32_t i = 0; i < 4; ++i) writeRecordFloat(record, entity3d_record::kRotation, i, rotation[i]);
  if (refresh) recomposeAtOnce(*entity);
}

std::array<float, 3> EntityInterface::worldDiagonal(Handler handler) {
  const Entity* entity = entity3D(handler);
  if (entity == nullptr) return {0, 0, 0};
  const float* world = entity->worldMatrix();
  // These are raw matrix elements, which differ from the scale once the entity is turned: at scale
  // 2 and 90° about z the first two are about 0.
  return {world[0], world[5], world[10]};
}

}  // namespace tarvo::engine
