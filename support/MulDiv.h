// MulDiv as the Windows call computes it: number x numerator / denominator
// through a 64-bit product, rounded to the nearest integer with halves going
// away from zero. A zero denominator, or a result outside the 32-bit range,
// answers -1.
#pragma once

#include <cstdint>

namespace support {

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

}  // namespace support
