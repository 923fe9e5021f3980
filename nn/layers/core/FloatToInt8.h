// The scalar float to int8 conversion of the quantized paths: round half
// away from zero (2.5 gives 3, -2.5 gives -3), then clamp to -127..127, so
// -128 never occurs; NaN gives -127.
#pragma once

#include <cmath>

namespace vorn {

// Inside the bounds d + (0.5 with d's sign) is exact in double, so its
// truncation is the C library's round without the call.
inline signed char float_to_int8(float v) {
  const double d = static_cast<double>(v);
  if (!(d >= -127.0)) return -127;
  if (d > 127.0) return 127;
  return static_cast<signed char>(static_cast<int>(d + std::copysign(0.5, d)));
}

}  // namespace vorn
