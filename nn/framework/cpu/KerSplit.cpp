/*
 * Cuts one tensor along an axis into consecutive ranges, handed out in the order of the output
 * list. Execute goes over the outputs twice: the first pass checks them and adds up their sizes,
 * the second copies while a running offset marks where the next range starts. Compile checks
 * nothing but operand counts.
 */
#include "nn/framework/cpu/KerSplit.h"

#include <cstring>

#include "nn/framework/cpu/AxisSplit.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerSplitT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() >= 1);
  return !mpOperator->outputs.empty();
}

bool KerSplitT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& in = workspace.GetRWTensor(op.inputs[0]);
  const int32_t rank = in.mShape.Dim();
  if (rank < 1 || rank > MaxTensorDim || !in.IsFullyPacked()) return false;
  const int32_t axis = op.params.split.axis;
  if (axis < -rank || axis >= rank) return false;
  // Maps a negative axis to its position from the front: at rank 4, -1 becomes 3 and 1 stays 1.
  const int32_t k = (rank + axis) % rank;
  const size_t size = GetDataKindSize(in.mDataKind);
  if (size == 0) return false;
  AxisSplit split;
  if (!SplitAtAxis(split, in.mShape, axis)) return false;
  const int64_t outer = split.outer;
  const int64_t inner = split.inner;
  const int64_t d = split.n;
  // Every output is checked before the first byte is written.
  int64_t along = 0;
  for (const int32_t idx : op.outputs) {
    const CpuBufferTensor& out = workspace.GetRWTensor(idx);
    if (out.mShape.Count(0) == 0) continue;
    if (out.mShape.Dim() != rank || out.mDataKind != in.mDataKind || !out.IsFullyPacked() || out.Data() == nullptr) {
      return false;
    }
    for (int32_t i = 0; i < rank; ++i) {
      if (i != k && out.mShape[i] != in.mShape[i]) return false;
    }
    along += out.mShape[k];
  }
  // A smaller sum is accepted, and the input's remaining tail is then left uncopied.
  if (along > d) return false;
  if (along > 0 && in.Data() == nullptr) return false;
  const size_t rowBytes = static_cast<size_t>(inner) * size;
  int64_t offset = 0;
  for (const int32_t idx : op.outputs) {
    CpuBufferTensor& out = workspace.GetRWTensor(idx);
    // Must match the skip in the checking pass, because an output skipped there had neither its
    // shape nor its storage checked.
    if (out.mShape.Count(0) == 0) continue;
    const int64_t r = out.mShape[k];
    for (int64_t o = 0; o < outer; ++o) {
      // For an input of [2, 5, 3] cut on axis 1 into 2 and 3, a row is 3 elements. The second
      // output has offset 2, so at o = 1 it copies 3 rows from input row 1 * 5 + 2 = 7 to its own
      // row 3.
      std::memcpy(out.Data() + static_cast<size_t>(o * r) * rowBytes,
                  in.Data() + static_cast<size_t>(o * d + offset) * rowBytes, static_cast<size_t>(r) * rowBytes);
    }
    offset += r;
  }
  return true;
}

}  // namespace drav::cpu
