/*
 * Copies a strided window of the input into a dense output. Execute reads the slice lists, has
 * ComputeSliceParams turn them into starts, steps and output dims, and compares those dims with
 * the output's shape. It then walks the output in row-major order, computing the input offset of
 * each element.
 */
#include "nn/framework/cpu/KerSlice.h"

#include <cstring>

#include "nn/framework/ops/SliceArithmetic.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerSliceT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() >= 1 && mpOperator->outputs.size() == 1);
  return true;
}

bool KerSliceT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& in = workspace.GetRWTensor(op.inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  if (!in.IsFullyPacked() || !out.IsFullyPacked() || in.mDataKind != out.mDataKind) return false;
  const int32_t rank = in.mShape.Dim();
  // The rank bound also protects the fixed arrays below, which have MaxTensorDim entries.
  if (rank < 1 || rank > MaxTensorDim || out.mShape.Dim() != rank) return false;
  int64_t dims[MaxTensorDim] = {};
  for (int32_t i = 0; i < rank; ++i) dims[i] = in.mShape[i];
  SliceList lists[4];
  if (!ReadSliceLists(
          op, [&workspace](int32_t idx) -> const CpuBufferTensor* { return &workspace.GetRWTensor(idx); }, lists)) {
    return false;
  }
  SliceParams64 p;
  if (!ComputeSliceParams(lists[0], lists[1], lists[2], lists[3], dims, rank, p)) return false;
  int64_t count = 1;
  for (int32_t i = 0; i < rank; ++i) {
    if (p.outDims[i] != out.mShape[i]) return false;
    count *= p.outDims[i];
  }
  // An empty window succeeds before storage is looked at, so it needs none.
  if (count == 0) return true;
  const size_t size = GetDataKindSize(in.mDataKind);
  if (size == 0 || in.Data() == nullptr || out.Data() == nullptr) return false;
  int64_t inStrides[MaxTensorDim] = {};
  int64_t stride = 1;
  for (int32_t i = rank - 1; i >= 0; --i) {
    // Strides count elements, not bytes: an input of [4, 5] gets 5 and 1.
    inStrides[i] = stride;
    stride *= dims[i];
  }
  int64_t index[MaxTensorDim] = {};
  const uint8_t* src = in.Data();
  uint8_t* dst = out.Data();
  for (int64_t n = 0; n < count; ++n) {
    int64_t offset = 0;
    // For input [4, 5], starts {1, 0} and steps {2, 3}, output index {1, 1} reads element (1 + 2)
    // * 5 + (0 + 3) * 1 = 18.
    for (int32_t i = 0; i < rank; ++i) offset += (p.starts[i] + index[i] * p.steps[i]) * inStrides[i];
    std::memcpy(dst + static_cast<size_t>(n) * size, src + static_cast<size_t>(offset) * size, size);
    // The index counts like an odometer: the last axis moves fastest, and an axis that wraps to 0
    // carries into the one before it.
    for (int32_t i = rank - 1; i >= 0; --i) {
      if (++index[i] < p.outDims[i]) break;
      index[i] = 0;
    }
  }
  return true;
}

}  // namespace drav::cpu
