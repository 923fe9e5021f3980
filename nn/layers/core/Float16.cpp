#include "nn/layers/core/Float16.h"

#include <cstring>

namespace vorn {

namespace {
uint32_t bits_of(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
float float_of(uint32_t u) {
  float v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
}  // namespace

float float_from_half(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t fraction = half & 0x3FFu;
  if (exponent == 0) {
    if (fraction == 0) return float_of(sign);
    int shifts = 0;
    while ((fraction & 0x200u) == 0) {
      fraction <<= 1;
      ++shifts;
    }
    // After the shifts bit 9 is the implicit one; the 9 bits below it are the
    // fraction, moved up to the float's 23 bits.
    const uint32_t float_exponent = static_cast<uint32_t>(112 - shifts);
    return float_of(sign | (float_exponent << 23) | ((fraction & 0x1FFu) << 14));
  }
  // A NaN comes out quiet, as the processor's conversion makes it: a
  // signalling float16 NaN must not turn into a signalling float32 one.
  if (exponent == 31) return float_of(sign | (255u << 23) | (fraction << 13) | (fraction != 0 ? 0x400000u : 0u));
  return float_of(sign | ((exponent + 112) << 23) | (fraction << 13));
}

uint16_t half_from_float(float value) {
  const uint32_t u = bits_of(value);
  const uint16_t sign = static_cast<uint16_t>((u >> 16) & 0x8000u);
  const int exponent = static_cast<int>((u >> 23) & 0xFFu);
  const uint32_t fraction = u & 0x7FFFFFu;
  if (exponent == 0) return sign;
  if (exponent == 255) return static_cast<uint16_t>(sign | (fraction != 0 ? 0x7E00u : 0x7C00u));
  const int half_exponent = exponent - 112;
  if (half_exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (half_exponent <= 0) return sign;
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(half_exponent) << 10) | (fraction >> 13));
}

}  // namespace vorn
