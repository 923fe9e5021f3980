// The Pad element loops: the dedicated nested loops of ranks 3 to 5 and the
// generic row-iterator loop of every other rank. Both produce the same
// output for the same input; a test runs them side by side.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorShape.h"

namespace drav::cpu {

struct PadGeometry {
  int32_t rank = 0;
  int64_t in[MaxTensorDim] = {};
  int64_t out[MaxTensorDim] = {};
  int64_t before[MaxTensorDim] = {};
};

// Modes as PadBoundaryMode: 0 Constant, 1 Edge, 4 Reflect; another mode
// returns false. The caller has checked that out = in + before + after per
// axis, no pad is negative, and a Reflect pad is below its dim. `T` is the
// element as stored (fp16 as its 16 bits).
template <class T>
bool PadNested(uint32_t mode, const PadGeometry& g, const T* in, T* out, T constant);
template <class T>
bool PadGeneric(uint32_t mode, const PadGeometry& g, const T* in, T* out, T constant);

}  // namespace drav::cpu
