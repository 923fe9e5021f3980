/*
 * Turns a component's local sphere into a cached world sphere in two stages. lookUpEntity resolves
 * the entity and resets the cache, then updateSphere transforms centre and radius by the entity's
 * world matrix. updateSphere dereferences the entity unchecked, so isActive has to return true
 * before the sphere getters are called.
 */
#include "addons/scene/engine/bounds/BoundsComponent.h"

#include <algorithm>
#include <cmath>

#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

namespace {

// The length of one column of a 4x4 matrix, over all four of its elements.
float worldColumnLength(const float* world, int column) {
  const float* c = world + 4 * column;
  return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
}

}  // namespace

void BoundsComponent::lookUpEntity(const EntitySystem& entities) {
  seenEntityHandler_ = recordWord(bounds_record::kEntity);
  seenBatchGeneration_ = entities.batchGeneration();
  entity_ = entities.findEntity(seenEntityHandler_);
  // The getters recompute only when versions differ, so an entity still at world version 0 keeps
  // this zero sphere.
  seenWorldVersion_ = 0;
  worldCenter_ = {0, 0, 0};
  worldRadius_ = 0;
}

void BoundsComponent::updateSphere() {
  seenWorldVersion_ = entity_->worldVersion();
  const float* w = entity_->worldMatrix();
  const float cx = readRecordFloat(record_, bounds_record::kCenter, 0);
  const float cy = readRecordFloat(record_, bounds_record::kCenter, 1);
  const float cz = readRecordFloat(record_, bounds_record::kCenter, 2);
  worldCenter_ = {w[0] * cx + w[4] * cy + w[8] * cz + w[12], w[1] * cx + w[5] * cy + w[9] * cz + w[13],
                  w[2] * cx + w[6] * cy + w[10] * cz + w[14]};
  // The longest column wins: lengths 1, 2 and 3 turn a radius of 2 into 6.
  const float scale = std::max({worldColumnLength(w, 0), worldColumnLength(w, 1), worldColumnLength(w, 2)});
  worldRadius_ = readRecordFloat(record_, bounds_record::kRadius) * scale;
}

}  // namespace tarvo::engine
