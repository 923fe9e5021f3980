// IEEE binary16 scalar conversions shared by every float16 path of the library.
#pragma once

#include <cstdint>

namespace vorn {

// Exact for every pattern (subnormals normalised, NaN payloads kept); a NaN
// comes out quiet, a signalling one included.
float float_from_half(uint16_t half);

// Truncates the fraction toward zero; float32 subnormals and values below the
// smallest normal half become zero of their sign (no half subnormals are
// made); NaN gives the quiet NaN 0x7E00 of its sign.
uint16_t half_from_float(float value);

}  // namespace vorn
