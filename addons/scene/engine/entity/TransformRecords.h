// The shared transform records that JavaScript writes (the local transform)
// and reads (the world matrix) in an entity batch's block: little-endian
// floats at fixed offsets, read and written one field at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarvo::engine {

// One Entity3D's record, 108 bytes.
namespace entity3d_record {
inline constexpr uint32_t kSize = 108;
inline constexpr uint32_t kRotationIsQuaternion = 0;  // u8: 0 Euler angles, else a quaternion
inline constexpr uint32_t kRotation = 4;              // 4 floats: Euler x, y, z (4th unread) or quaternion x, y, z, w
inline constexpr uint32_t kPosition = 20;             // 3 floats
inline constexpr uint32_t kScale = 32;                // 3 floats
inline constexpr uint32_t kWorld = 44;                // 16 floats, column-major
}  // namespace entity3d_record

// One Entity2D's record, 56 bytes.
namespace entity2d_record {
inline constexpr uint32_t kSize = 56;
inline constexpr uint32_t kRotation = 0;  // 1 float, radians
inline constexpr uint32_t kPosition = 4;  // 2 floats
inline constexpr uint32_t kScale = 12;    // 2 floats
inline constexpr uint32_t kWorld = 20;    // 9 floats: a 3x3 homogeneous matrix, column-major
}  // namespace entity2d_record

inline float readRecordFloat(const uint8_t* record, uint32_t offset, uint32_t index = 0) {
  float value;
  std::memcpy(&value, record + offset + 4 * index, sizeof value);
  return value;
}

inline void writeRecordFloat(uint8_t* record, uint32_t offset, uint32_t index, float value) {
  std::memcpy(record + offset + 4 * index, &value, sizeof value);
}

}  // namespace tarvo::engine
