#include "nn/framework/runtime/HalfFloat.h"

namespace drav {

uint16_t Float32BitsToFloat16(uint32_t x) {
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t exponent = x & 0x7F800000u;
  const uint32_t mantissa = x & 0x7FFFFFu;
  uint32_t half = 0;
  if (exponent >= 0x47800000u) {
    // 65536 and more, infinity or NaN. A NaN keeps the top of its payload,
    // and stays a NaN when only low bits carried it.
    if (exponent == 0x7F800000u && mantissa != 0) {
      half = 0x7C00u | (mantissa >> 13);
      if (half == 0x7C00u) half = 0x7C01u;
    } else {
      half = 0x7C00u;
    }
  } else if (exponent > 0x38000000u) {
    // Normal halves: add half a unit unless this is an exact tie whose last
    // kept bit is already even. A carry moves into the exponent, up to
    // infinity for values just below 65536.
    const uint32_t rounded = (x & 0x3FFFu) == 0x1000u ? mantissa : mantissa + 0x1000u;
    half = ((exponent - 0x38000000u) >> 13) + (rounded >> 13);
  } else if (exponent < 0x33000000u) {
    half = 0;
  } else {
    // Half subnormals: the implicit bit joins the mantissa, which shifts
    // into place first; the bits shifted out are gone before rounding.
    const uint32_t field = exponent >> 23;
    const uint32_t shifted = (mantissa | 0x800000u) >> (113 - field);
    const uint32_t rounded = (shifted & 0x3FFFu) == 0x1000u ? shifted : shifted + 0x1000u;
    half = rounded >> 13;
  }
  return static_cast<uint16_t>(half | sign);
}

}  // namespace drav
