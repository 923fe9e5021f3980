/*
 * Copies an entity's local transform out of its shared record and back, and supplies the rotation
 * form that a capture did not fill. The accessors store what they produce in the snapshot but
 * leave rotationIsQuaternion alone, so a later restore still writes the form that was captured.
 */
#include "addons/scene/engine/entity/TransformSnapshot.h"

#include <cmath>

#include "addons/scene/engine/entity/Entity3D.h"
#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine {

// The member defaults already hold the identity values, so only the flags need setting; with both
// forms present, neither accessor computes anything.
TransformSnapshot TransformSnapshot::identity() {
  TransformSnapshot snapshot;
  snapshot.rotationIsQuaternion = true;
  snapshot.hasEuler = true;
  snapshot.hasQuaternion = true;
  return snapshot;
}

TransformSnapshot TransformSnapshot::capture(const Entity3D& entity) {
  namespace rec = entity3d_record;
  const uint8_t* record = entity.record();
  TransformSnapshot snapshot;
  for (uint32_t i = 0; i < 3; ++i) {
    snapshot.position[i] = readRecordFloat(record, rec::kPosition, i);
    snapshot.scale[i] = readRecordFloat(record, rec::kScale, i);
  }
  // Any nonzero byte selects the quaternion, while restore writes back exactly 1.
  if (record[rec::kRotationIsQuaternion] != 0) {
    for (uint32_t i = 0; i < 4; ++i) snapshot.quaternionValue[i] = readRecordFloat(record, rec::kRotation, i);
    snapshot.rotationIsQuaternion = true;
    snapshot.hasQuaternion = true;
  } else {
    for (uint32_t i = 0; i < 3; ++i) snapshot.eulerAngles[i] = readRecordFloat(record, rec::kRotation, i);
    snapshot.hasEuler = true;
  }
  return snapshot;
}

void TransformSnapshot::restore(Entity3D& entity) const {
  namespace rec = entity3d_record;
  uint8_t* record = entity.record();
  for (uint32_t i = 0; i < 3; ++i) {
    writeRecordFloat(record, rec::kPosition, i, position[i]);
    writeRecordFloat(record, rec::kScale, i, scale[i]);
  }
  if (rotationIsQuaternion) {
    for (uint32_t i = 0; i < 4; ++i) writeRecordFloat(record, rec::kRotation, i, quaternionValue[i]);
    record[rec::kRotationIsQuaternion] = 1;
  } else {
    for (uint32_t i = 0; i < 3; ++i) writeRecordFloat(record, rec::kRotation, i, eulerAngles[i]);
    record[rec::kRotationIsQuaternion] = 0;
  }
  // Composing has to follow the writes above, since the local matrix is built from the record.
  entity.compose();
  entity.markChanged(false);
}

const std::array<float, 3>& TransformSnapshot::euler() {
  if (!hasEuler) {
    eulerAngles = {0, 0, 0};
    hasEuler = true;
  }
  return eulerAngles;
}

// The result is kept, so later edits to eulerAngles do not reach it while hasQuaternion stays set.
// A default-constructed snapshot has zero angles and yields (0, 0, 0, 1).
const std::array<float, 4>& TransformSnapshot::quaternion() {
  if (!hasQuaternion) {
    hasQuaternion = true;
    const auto half = [](float angle) { return static_cast<double>(angle) / 2; };
    const float cx = static_cast<float>(std::cos(half(eulerAngles[0])));
    const float sx = static_cast<float>(std::sin(half(eulerAngles[0])));
    const float cy = static_cast<float>(std::cos(half(eulerAngles[1])));
    const float sy = static_cast<float>(std::sin(half(eulerAngles[1])));
    const float cz = static_cast<float>(std::cos(half(eulerAngles[2])));
    const float sz = static_cast<float>(std::sin(half(eulerAngles[2])));
    // For angles (pi/2, pi/2, 0) the x and y factors are all 0.707, cz is 1 and sz is 0, giving
    // (0.5, 0.5, -0.5, 0.5); the signs of the second terms encode the multiplication order.
    quaternionValue = {
        sx * cy * cz + cx * sy * sz,  // x
        cx * sy * cz - sx * cy * sz,  // y
        cx * cy * sz - sx * sy * cz,  // z
        cx * cy * cz + sx * sy * sz,  // w
    };
  }
  return quaternionValue;
}

}  // namespace tarvo::engine
