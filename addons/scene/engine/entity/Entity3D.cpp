/*
 * Builds a 3D entity's local matrix from its record, copies the finished world matrix back, and
 * hands a bone's world pose to the entities bound to it. That last path runs against compose: the
 * world matrix is split into position, scale and quaternion, these go into the bound entity's
 * record, and the entity joins the system's dirty list. A later compose reads the same record
 * fields, so what propagateToBoundEntities writes and what rotationOfRecord reads must stay in
 * step.
 */
#include "addons/scene/engine/entity/Entity3D.h"

#include <array>
#include <cmath>

#include "addons/scene/common/LogLines.h"
#include "addons/scene/engine/entity/EntitySystem.h"
#include "addons/scene/engine/entity/RotationQuaternion.h"
#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

namespace {

// The rotation of the record, its columns at r[0..2], r[4..6], r[8..10].
void rotationOfRecord(const uint8_t* record, float* r) {
  namespace rec = entity3d_record;
  const float x = readRecordFloat(record, rec::kRotation, 0);
  const float y = readRecordFloat(record, rec::kRotation, 1);
  const float z = readRecordFloat(record, rec::kRotation, 2);
  // An Euler angle of π/2 about z alone gives r[0] = 0, r[1] = 1 and r[4] = -1: x turns onto y,
  // the opposite sense to Entity2D's angle.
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

// A world matrix taken apart for the entities bound to it.
struct BonePose {
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> scale{1, 1, 1};
  std::array<float, 4> rotation{0, 0, 0, 1};
};

// Scales at or below this cannot be divided out of a world matrix.
constexpr float kSmallestBoneScale = 1e-7f;

float boneColumnLength(const float* world, int column) {
  const float* c = world + 4 * column;
  return static_cast<float>(std::sqrt(static_cast<double>(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])));
}

BonePose decomposeBoneWorld(const float* world) {
  BonePose pose;
  const std::array<float, 3> scale{boneColumnLength(world, 0), boneColumnLength(world, 1), boneColumnLength(world, 2)};
  // The check comes before any field is set, so a failed split returns the whole identity pose and
  // not a position without its rotation, and the divisions below never meet a zero.
  if (scale[0] <= kSmallestBoneScale || scale[1] <= kSmallestBoneScale || scale[2] <= kSmallestBoneScale) {
    logWorldTransformExtractFailed();
    return pose;
  }
  pose.position = {world[12], world[13], world[14]};
  pose.scale = scale;
  float r[3][3];
  for (int column = 0; column < 3; ++column) {
    // Goes from column-major storage to r[row][column] while dividing: a first column of (0, 2, 0)
    // has scale 2 and puts 1 at r[1][0].
    for (int row = 0; row < 3; ++row) r[row][column] = world[4 * column + row] / scale[column];
  }
  pose.rotation = quaternionFromRotationMatrix(r);
  return pose;
}

// The pose is written at the offsets of a 3D record, which a 2D record does not share, so the kind
// must be tested before any write.
bool receivesBonePose(const Entity* entity) { return entity->is3D() && entity->enabled(); }

}  // namespace

void Entity3D::compose() {
  namespace rec = entity3d_record;
  const uint8_t* record = this->record();
  // rotationOfRecord leaves r[3], r[7] and r[11] unset; nothing below reads them, and the fourth
  // row is written separately.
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

void Entity3D::propagateToBoundEntities() {
  namespace rec = entity3d_record;
  bool anyReceiver = false;
  // Looks for a receiver first, so a bone without one costs no split and cannot log the extraction
  // warning.
  for (const Entity* bound : boundEntities()) anyReceiver = anyReceiver || receivesBonePose(bound);
  if (!anyReceiver) return;
  const BonePose pose = decomposeBoneWorld(world_);
  for (Entity* bound : boundEntities()) {
    if (!receivesBonePose(bound)) continue;
    uint8_t* record = bound->record();
    for (uint32_t i = 0; i < 3; ++i) {
      writeRecordFloat(record, rec::kPosition, i, pose.position[i]);
      writeRecordFloat(record, rec::kScale, i, pose.scale[i]);
    }
    record[rec::kRotationIsQuaternion] = 1;
    for (uint32_t i = 0; i < 4; ++i) writeRecordFloat(record, rec::kRotation, i, pose.rotation[i]);
    system().pushDirtyEntity(bound);
  }
}

void Entity3D::writeWorld() {
  for (uint32_t i = 0; i < 16; ++i) writeRecordFloat(record(), entity3d_record::kWorld, i, world_[i]);
}

}  // namespace tarvo::engine
