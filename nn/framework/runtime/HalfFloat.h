// Conversions between IEEE 754 single and half precision. Narrowing rounds
// to nearest, ties to even, and overflows to infinity; in the half
// subnormal range only the bits that survive the first shift take part in
// the rounding, as the weight files were written. Widening is exact.
#pragma once

#include <bit>
#include <cstdint>

namespace drav {

// The half pattern of a float given by its 32 bits.
uint16_t Float32BitsToFloat16(uint32_t bits);
inline uint16_t Float32ToFloat16(float value) { return Float32BitsToFloat16(std::bit_cast<uint32_t>(value)); }

// The 32 bits of the float a half pattern stands for (NaN payloads kept).
inline uint32_t Float16ToFloat32Bits(uint16_t half) {
  const uint32_t sign = (uint32_t{half} & 0x8000u) << 16;
  const uint32_t magnitude = half & 0x7FFFu;
  // Exponent rebiased from 15 to 127 (112 more); infinity and NaN move up
  // by another 112 to the all-ones exponent.
  uint32_t bits = (magnitude << 13) + 0x38000000u;
  if (magnitude >= 0x7C00u) bits += 0x38000000u;
  // A subnormal m stands for m x 2^-24: exact in float, and normal there.
  const uint32_t subnormal = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(magnitude)) * 0x1p-24f);
  return (magnitude < 0x400u ? subnormal : bits) | sign;
}
inline float Float16ToFloat32(uint16_t half) { return std::bit_cast<float>(Float16ToFloat32Bits(half)); }

}  // namespace drav
