// The batch, channel, height and width of a 4-D shape found through a
// layout's axis positions, and written back the same way: the spatial
// rules (Crop) read and write them without knowing the stored order.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorLayout.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

struct DimsNCHW {
  int32_t n = 0;
  int32_t c = 0;
  int32_t h = 0;
  int32_t w = 0;
};

// False when the layout has no N, C, H or W position inside the shape (so
// only the 4-D kinds with H and W succeed). A kind outside 0..19 is a
// failed check. Only the 4-D kinds answer: NCDHW and the like have a depth.
bool GetDimsNCHW(TensorLayoutKind kind, const TensorShape& shape, DimsNCHW& dims);
// Writes the four dims at the layout's positions; false when one is
// missing (the shape then unchanged).
bool SetDimsNCHW(TensorLayoutKind kind, const DimsNCHW& dims, TensorShape& shape);

}  // namespace drav
