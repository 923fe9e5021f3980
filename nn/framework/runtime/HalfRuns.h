// Runs of half-precision values widened to single precision, as
// Float16ToFloat32 widens each one, several values at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drav {

void WidenHalfRun(float* dst, const uint16_t* src, size_t count);

}  // namespace drav
