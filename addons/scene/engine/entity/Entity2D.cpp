/*
 * Turns a 2D entity's record into a column-major 4x4 local matrix, and later copies the world
 * matrix back into the same record without the z row and column, which a 2D transform does not
 * need.
 */
#include "addons/scene/engine/entity/Entity2D.h"

#include <cmath>

#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

void Entity2D::compose() {
  namespace rec = entity2d_record;
  const uint8_t* record = this->record();
  const double rotation = readRecordFloat(record, rec::kRotation);
  const float c = static_cast<float>(std::cos(rotation));
  const float s = static_cast<float>(std::sin(rotation));
  const float scaleX = readRecordFloat(record, rec::kScale, 0);
  const float scaleY = readRecordFloat(record, rec::kScale, 1);
  // With rotation π/2 and scale (2, 1), c is about 0 and s is 1, so the first column is (0, -2, 0,
  // 0): the x axis points down y at twice its length.
  const float local[16] = {c * scaleX,
                           -s * scaleX,
                           0,
                           0,
                           s * scaleY,
                           c * scaleY,
                           0,
                           0,
                           0,
                           0,
                           1,
                           0,
                           readRecordFloat(record, rec::kPosition, 0),
                           readRecordFloat(record, rec::kPosition, 1),
                           0,
                           1};
  for (int i = 0; i < 16; ++i) local_[i] = local[i];
}

void Entity2D::writeWorld() {
  static constexpr uint32_t kWorldElements[9] = {0, 1, 3, 4, 5, 7, 12, 13, 15};
  for (uint32_t i = 0; i < 9; ++i) writeRecordFloat(record(), entity2d_record::kWorld, i, world_[kWorldElements[i]]);
}

}  // namespace tarvo::engine
