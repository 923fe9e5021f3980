/*
 * Copies a tensor into a dense output whose axes are a permutation of the input's. Compile turns
 * the pair of layouts into an axis order, which the kernel keeps, so it has to run before Execute.
 * Execute checks both tensors against that order and then passes the data to PermuteND, which is
 * picked by element size alone.
 */
#include "nn/framework/cpu/KerReLayout.h"

#include "nn/framework/cpu/PermuteND.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerReLayoutT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  mInLayout = SelectPhyscLayout(mpOperator->inLayouts, 0);
  mOutLayout = SelectPhyscLayout(mpOperator->outLayouts, 0);
  if (!CalcLayoutPermutation(mOrder, mInLayout.layoutKind, mOutLayout.layoutKind)) mOrder.clear();
  return true;
}

bool KerReLayoutT::Execute(DnnWorkspace& workspace) {
  DRAV_CHECK(mpOperator);
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  if (mOrder.empty()) return false;
  const int32_t rank = in.mShape.Dim();
  if (rank != out.mShape.Dim()) {
    ReportExecuteError("Illegal out dim");
    return false;
  }
  if (static_cast<size_t>(rank) != mOrder.size()) {
    ReportExecuteError("Illegal orders");
    return false;
  }
  // The copy writes the whole reordered input densely: the output must be
  // exactly that shape, of the same kind.
  if (in.mDataKind != out.mDataKind || !out.IsFullyPacked()) return false;
  // Output axis j takes its size from input axis mOrder[j]: with the order 0, 2, 3, 1 an input of
  // 2x3x4x5 needs an output of 2x4x5x3.
  for (int32_t j = 0; j < rank; ++j) {
    if (out.mShape[j] != in.mShape[mOrder[static_cast<size_t>(j)]]) return false;
  }
  int32_t dims[MaxTensorDim] = {};
  int64_t strides[MaxTensorDim] = {};
  int64_t count = 1;
  for (int32_t i = 0; i < rank; ++i) {
    dims[i] = in.mShape[i];
    // The input's own strides are handed on, and only the output is required to be dense.
    strides[i] = in.mStrides[i];
    count *= dims[i];
  }
  // A tensor with a zero-sized axis has nothing to copy and counts as success, whatever its
  // element size.
  if (count == 0) return true;
  void* dst = out.Data();
  const void* src = in.Data();
  switch (GetDataKindSize(in.mDataKind)) {
    case 1: return PermuteND<1>(dst, src, rank, dims, strides, mOrder.data());
    case 2: return PermuteND<2>(dst, src, rank, dims, strides, mOrder.data());
    case 4: return PermuteND<4>(dst, src, rank, dims, strides, mOrder.data());
    case 8: return PermuteND<8>(dst, src, rank, dims, strides, mOrder.data());
    default: return false;
  }
}

}  // namespace drav::cpu
