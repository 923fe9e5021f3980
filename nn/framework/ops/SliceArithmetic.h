// The slice arithmetic that the Slice definition and kernel share: starts,
// ends, axes and steps against an input shape, all in signed 64 bits so
// that the open ends (the 64-bit extremes) and large dims never wrap.
#pragma once

#include <cstdint>
#include <functional>

#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

struct SliceList {
  int32_t count = 0;
  int64_t values[MaxTensorDim] = {};
};

struct SliceParams64 {
  int64_t starts[MaxTensorDim] = {};  // per input axis, 0 where not sliced
  int64_t steps[MaxTensorDim] = {};   // per input axis, 1 where not sliced
  int32_t rank = 0;
  int64_t outDims[MaxTensorDim] = {};
};

// False (with an ERROR line for a bad axis, a duplicated axis, a zero step
// or a negative-only end on a positive step) when the lists do not fit the
// input; `axes` with count 0 means axes 0, 1, 2 ...
bool ComputeSliceParams(const SliceList& starts, const SliceList& ends, const SliceList& axes, const SliceList& steps,
                        const int64_t* inputDims, int32_t rank, SliceParams64& out);

// The operator's starts, ends, axes and steps (in that order) as 64-bit
// lists, each from its parameter or, where its flag is set, from the next
// input's current tensor (rank 1, s32 or s64, at most 8 values); the ends'
// 32-bit extremes widen to the 64-bit ones. A bad input writes its
// "Slice op illegal ..." ERROR line.
bool ReadSliceLists(const DnnOperator& op, const std::function<const CpuBufferTensor*(int32_t)>& currentTensor,
                    SliceList lists[4]);

}  // namespace drav
