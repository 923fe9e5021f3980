// Writing and reading entity transform records in tests, as JavaScript does
// through a batch's buffer.
#pragma once

#include <array>
#include <cstdint>

#include "addons/scene/engine/entity/Entity.h"
#include "addons/scene/engine/entity/TransformRecords.h"

namespace tarvo::engine::testing {

struct Transform3D {
  bool quaternion = false;
  std::array<float, 4> rotation{0, 0, 0, 0};  // Euler x, y, z (w unread) or quaternion x, y, z, w
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> scale{1, 1, 1};
};

struct Transform2D {
  float rotation = 0;
  std::array<float, 2> position{0, 0};
  std::array<float, 2> scale{1, 1};
};

inline void writeTransform(Entity& entity, const Transform3D& t) {
  namespace rec = entity3d_record;
  entity.record()[rec::kRotationIsQuaternion] = t.quaternion ? 1 : 0;
  for (uint32_t i = 0; i < 4; ++i) writeRecordFloat(entity.record(), rec::kRotation, i, t.rotation[i]);
  for (uint32_t i = 0; i < 3; ++i) {
    writeRecordFloat(entity.record(), rec::kPosition, i, t.position[i]);
    writeRecordFloat(entity.record(), rec::kScale, i, t.scale[i]);
  }
}

inline void writeTransform(Entity& entity, const Transform2D& t) {
  namespace rec = entity2d_record;
  writeRecordFloat(entity.record(), rec::kRotation, 0, t.rotation);
  for (uint32_t i = 0; i < 2; ++i) {
    writeRecordFloat(entity.record(), rec::kPosition, i, t.position[i]);
    writeRecordFloat(entity.record(), rec::kScale, i, t.scale[i]);
  }
}

// The world matrix the engine wrote into a 3D record (16 floats) or a 2D
// record (9 floats).
inline std::array<float, 16> recordWorld3D(const Entity& entity) {
  std::array<float, 16> world{};
  for (uint32_t i = 0; i < 16; ++i) world[i] = readRecordFloat(entity.record(), entity3d_record::kWorld, i);
  return world;
}

inline std::array<float, 9> recordWorld2D(const Entity& entity) {
  std::array<float, 9> world{};
  for (uint32_t i = 0; i < 9; ++i) world[i] = readRecordFloat(entity.record(), entity2d_record::kWorld, i);
  return world;
}

}  // namespace tarvo::engine::testing
