#include "addons/scene/engine/entity/Entity3D.h"

#include <cmath>

#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

namespace {

// The rotation of the record, its columns at r[0..2], r[4..6], r[8..10].
void rotationOfRecord(const uint8_t* record, float* r) {
  namespace rec = entity3d_record;
  const float x = readRecordFloat(record, rec::kRotation, 0);
  const float y = readRecordFloat(record, rec::kRotation, 1);
  const float z = readRecordFloat(record, rec::kRotation, 2);
  if (record[rec::kRotationIsQuaternion] == 0) {
    const float cx = static_cast<float>(std::cos(static_cast<double>(x)));
    const float sx = static_cast<float>(std::sin(static_cast<double>(x)));
    const float cy = static_cast<float>(std::cos(static_cast<double>(y)));
    const float sy = static_cast<float>(std::sin(static_cast<double>(y)));
    const float cz = static_cast<float>(std::cos(static_cast<double>(z)));
    const float sz = static_cast<float>(std::sin(static_cast<double>(z)));
    r[0] = cy * cz;
    r[1] = sx * sy * cz + cx * sz;
    r[2] = sx * sz - cx * sy * cz;
    r[4] = -cy * sz;
    r[5] = cx * cz - sx * sy * sz;
    r[6] = sx * cz + cx * sy * sz;
    r[8] = sy;
    r[9] = -sx * cy;
    r[10] = cx * cy;
    return;
  }
  const float w = readRecordFloat(record, rec::kRotation, 3);
  r[0] = 1 - 2 * (y * y + z * z);
  r[1] = 2 * (x * y + z * w);
  r[2] = 2 * (x * z - y * w);
  r[4] = 2 * (x * y - z * w);
  r[5] = 1 - 2 * (x * x + z * z);
  r[6] = 2 * (y * z + x * w);
  r[8] = 2 * (x * z + y * w);
  r[9] = 2 * (y * z - x * w);
  r[10] = 1 - 2 * (x * x + y * y);
}

}  // namespace

void Entity3D::compose() {
  namespace rec = entity3d_record;
  const uint8_t* record = this->record();
  float r[12];
  rotationOfRecord(record, r);
  for (int column = 0; column < 3; ++column) {
    const float scale = readRecordFloat(record, rec::kScale, column);
    for (int row = 0; row < 3; ++row) local_[4 * column + row] = scale * r[4 * column + row];
    local_[4 * column + 3] = 0;
  }
  for (int row = 0; row < 3; ++row) local_[12 + row] = readRecordFloat(record, rec::kPosition, row);
  local_[15] = 1;
}

void Entity3D::writeWorld() {
  for (uint32_t i = 0; i < 16; ++i) writeRecordFloat(record(), entity3d_record::kWorld, i, world_[i]);
}

}  // namespace tarvo::engine
