// The 28-byte shared record of one bounds component, which JavaScript
// writes in its batch's block (the engine only reads it), little-endian.
#pragma once

#include <cstdint>

namespace tarvo::engine::bounds_record {

inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kEnabled = 0;    // u8: 0 = never a candidate
inline constexpr uint32_t kLayerMask = 4;  // u32 bit set
inline constexpr uint32_t kCenter = 8;     // 3 floats, in the entity's local space
inline constexpr uint32_t kRadius = 20;    // float, in the entity's local units
inline constexpr uint32_t kEntity = 24;    // u32 entity handler; 0 = none

}  // namespace tarvo::engine::bounds_record
