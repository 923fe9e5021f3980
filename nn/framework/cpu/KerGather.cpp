/*
 * Picks slices of the data tensor along one axis, in the order the index list gives, and writes
 * them one after another. The indices come either from a stored weight, bound once in Compile, or
 * from a second input looked up on each Execute. Both routes end in ImplRefGather, which validates
 * everything before it copies.
 */
#include "nn/framework/cpu/KerGather.h"

#include <cstring>

#include "nn/framework/cpu/AxisSplit.h"
#include "nn/framework/cpu/IndexCopy.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace {

// Widens a 32-bit index to 64 bits with its sign kept. Anything other than S64 is read as 4 bytes,
// so the caller must have ruled out other kinds. Reading through memcpy sets no alignment demand
// on the buffer.
int64_t indexAt(const CpuBufferTensor& indices, int64_t i) {
  if (indices.mDataKind == StorageDataKind::S64) {
    int64_t v = 0;
    std::memcpy(&v, indices.Data() + i * 8, 8);
    return v;
  }
  int32_t v = 0;
  std::memcpy(&v, indices.Data() + i * 4, 4);
  return v;
}

}  // namespace

bool ImplRefGather(int32_t axis, CpuBufferTensor& out, const CpuBufferTensor& data, const CpuBufferTensor& indices) {
  if (!IsDenseData(data) || !IsDenseData(out) || !IsDenseData(indices)) return false;
  if (data.mDataKind != out.mDataKind) return false;
  const uint32_t size = StoredElementSize(data.mDataKind);
  const int32_t rank = data.mShape.Dim();
  if (size == 0 || rank < 1 || rank > MaxTensorDim) return false;
  AxisSplit split;
  if (!SplitAtAxis(split, data.mShape, axis)) return false;
  const int64_t outer = split.outer;
  const int64_t n = CountFrom(indices.mShape, 0);
  const int64_t d = split.n;
  const int64_t inner = split.inner;
  if (indices.mDataKind != StorageDataKind::S32 && indices.mDataKind != StorageDataKind::S64) return false;
  // An empty axis has no valid index, and the remainder by d further down needs a nonzero divisor.
  if (d <= 0) return false;
  // The output must hold exactly what the loop writes.
  if (CountFrom(out.mShape, 0) != outer * n * inner) return false;
  // A full pass over the indices comes first, so that one out of range fails the call before any
  // slice is written. With d 5, the accepted range is -5 to 4.
  for (int64_t l = 0; l < n; ++l) {
    const int64_t index = indexAt(indices, l);
    if (index < -d || index >= d) return false;
  }
  const size_t slice = static_cast<size_t>(inner) * size;
  const uint8_t* src = data.Data();
  uint8_t* dst = out.Data();
  for (int64_t k = 0; k < outer; ++k) {
    for (int64_t l = 0; l < n; ++l) {
      // Adding d first maps negative indices to the end: with d 5, -1 becomes 4, while 2 gives 7 %
      // 5 = 2. For data [2, 5, 3] on axis 1, index -1 in the second outer block reads slice 1 * 5
      // + 4 = 9, which starts at element 27.
      const int64_t row = (indexAt(indices, l) + d) % d;
      std::memcpy(dst, src + static_cast<size_t>(k * d + row) * slice, slice);
      dst += slice;
    }
  }
  return true;
}

bool KerGatherT::indicesFromInput() const { return mpOperator->params.gather.dataFromInput != 0; }

bool KerGatherT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  size_t expectedNumInputs = 2;
  if (!indicesFromInput()) {
    if (!GetWeightView(mIndices, 0)) return false;
    // Records that the stored indices are bound; Execute checks this flag before it uses them.
    mHasIndices = true;
    expectedNumInputs = 1;
  }
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == expectedNumInputs && mpOperator->outputs.size() == 1);
  mAxis = mpOperator->params.gather.axis;
  return true;
}

bool KerGatherT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  // The input count is tested again because inputs[1] is read below when the indices come from an
  // input.
  if (op.inputs.size() != (indicesFromInput() ? 2u : 1u)) return false;
  const CpuBufferTensor& data = workspace.GetRWTensor(op.inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  const CpuBufferTensor* indices = indicesFromInput() ? &workspace.GetRWTensor(op.inputs[1]) : nullptr;
  if (indices == nullptr) {
    DRAV_CHECK(mHasIndices);
    indices = &mIndices;
  }
  return ImplRefGather(mAxis, out, data, *indices);
}

}  // namespace drav::cpu
