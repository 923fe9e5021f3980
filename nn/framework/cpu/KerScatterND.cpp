/*
 * Copies data to the output and then overwrites slices of it with updates, each placed by a tuple
 * of indices. ImplRefScatterND first proves that the shapes fit and that every index is in range,
 * and only then writes, so a refused call leaves the output untouched. The kernel class just
 * fetches the tensors and checks that they are packed.
 */
#include "nn/framework/cpu/KerScatterND.h"

#include <cstring>

#include "nn/framework/cpu/IndexCopy.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefScatterND(CpuBufferTensor& out, const CpuBufferTensor& data, const CpuBufferTensor& indices,
                      const CpuBufferTensor& updates) {
  if (!data.IsAllocated() || !out.IsAllocated()) return false;
  if (data.mDataKind != out.mDataKind || data.mDataKind != updates.mDataKind) return false;
  const uint32_t size = StoredElementSize(data.mDataKind);
  if (size == 0 || indices.mDataKind != StorageDataKind::S64) return false;
  const int32_t r = data.mShape.Dim();
  const int32_t q = indices.mShape.Dim();
  if (r < 1 || q < 1) return false;
  const int32_t k = indices.mShape[q - 1];
  // A tuple names at most every data axis.
  if (k < 0 || k > r) return false;
  // The updates have the q - 1 tuple axes followed by the r - k data axes a tuple leaves open. For
  // data of 4x5x6 and indices of 2x2, that is 2x6. This test has to precede the loops below, which
  // index the updates' shape on the strength of it.
  if (q + r != k + updates.mShape.Dim() + 1) return false;
  for (int32_t i = 0; i + 1 < q; ++i) {
    if (indices.mShape[i] != updates.mShape[i]) return false;
  }
  // The rest of the updates is one data slice per tuple, so that every
  // copy reads inside the updates.
  for (int32_t i = k; i < r; ++i) {
    if (updates.mShape[q - 1 + i - k] != data.mShape[i]) return false;
  }
  const int64_t total = CountFrom(data.mShape, 0);
  if (CountFrom(out.mShape, 0) != total) return false;
  const int64_t slice = CountFrom(data.mShape, k);
  const int64_t tuples = CountTo(indices.mShape, q - 1);
  // Storage is required only where something will be read. With k = 0 the tuples are empty and
  // each one replaces the whole tensor, so indices may then be unallocated.
  if (tuples * k > 0 && !indices.IsAllocated()) return false;
  if (tuples * slice > 0 && !updates.IsAllocated()) return false;
  const auto* index = reinterpret_cast<const int64_t*>(indices.Data());
  // Every component is tested before the first write.
  for (int64_t t = 0; t < tuples; ++t) {
    for (int32_t i = 0; i < k; ++i) {
      const int64_t v = index[t * k + i];
      // Negative indices are refused, not counted from the end.
      if (v < 0 || v >= data.mShape[i]) return false;
    }
  }
  // When output and data share memory the values are already in place, and memcpy must not be
  // given overlapping ranges.
  if (out.Data() != data.Data()) std::memcpy(out.Data(), data.Data(), static_cast<size_t>(total) * size);
  // Row-major strides in elements: data of 4x5x6 gives 30, 6 and 1, so the tuple 2, 3 lands at 2 *
  // 30 + 3 * 6 = 78 and its slice covers 6 elements.
  int64_t strides[MaxTensorDim] = {};
  int64_t stride = 1;
  for (int32_t i = r - 1; i >= 0; --i) {
    strides[i] = stride;
    stride *= data.mShape[i];
  }
  const size_t sliceBytes = static_cast<size_t>(slice) * size;
  // Tuples are applied in order, so where two name the same slice the later one wins.
  for (int64_t t = 0; t < tuples; ++t) {
    int64_t offset = 0;
    for (int32_t i = 0; i < k; ++i) offset += index[t * k + i] * strides[i];
    std::memcpy(out.Data() + static_cast<size_t>(offset) * size, updates.Data() + static_cast<size_t>(t) * sliceBytes,
                sliceBytes);
  }
  return true;
}

bool KerScatterNDT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 3 && mpOperator->outputs.size() == 1);
  return true;
}

bool KerScatterNDT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& data = workspace.GetRWTensor(op.inputs[0]);
  const CpuBufferTensor& indices = workspace.GetRWTensor(op.inputs[1]);
  const CpuBufferTensor& updates = workspace.GetRWTensor(op.inputs[2]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  // Tensors without elements (no tuples to scatter) have no storage whose
  // strides could be checked.
  const auto packed = [](const CpuBufferTensor& t) { return CountFrom(t.mShape, 0) == 0 || t.IsFullyPacked(); };
  DRAV_CHECK(packed(data) && packed(indices) && packed(updates) && packed(out));
  return ImplRefScatterND(out, data, indices, updates);
}

}  // namespace drav::cpu
