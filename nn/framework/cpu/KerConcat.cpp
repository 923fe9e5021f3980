/*
 * Concatenation is done as plain byte copies, so one path serves any element size. Execute treats
 * the output as outer rows, where a row holds one slab from each input side by side along axis k,
 * and each slab covers the axes after k. It first checks all inputs against the output, then
 * builds a small table with each input's slab size, start column and data pointer. The copies read
 * only that table, either in a serial loop or through ParallelFor.
 */
#include "nn/framework/cpu/KerConcat.h"

#include <cstring>
#include <limits>

#include "nn/framework/cpu/ParallelFor.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/StorageManager.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerConcatT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(!mpOperator->inputs.empty() && mpOperator->outputs.size() == 1);
  return true;
}

bool KerConcatT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  const int32_t rank = out.mShape.Dim();
  if (rank < 1 || rank > MaxTensorDim || !out.IsFullyPacked()) return false;
  // A negative axis counts from the end: with rank 4, -1 becomes 3, while -6 leaves -2 and is
  // refused below.
  const int32_t k = (rank + op.params.concat.axis) % rank;
  if (k < 0) return false;
  const size_t size = GetDataKindSize(out.mDataKind);
  if (size == 0) return false;
  int64_t outer = 1;
  int64_t inner = 1;
  for (int32_t i = 0; i < k; ++i) outer *= out.mShape[i];
  for (int32_t i = k + 1; i < rank; ++i) inner *= out.mShape[i];
  // Every input is checked against the output before anything is written.
  int64_t joined = 0;
  for (const int32_t idx : op.inputs) {
    const CpuBufferTensor& in = workspace.GetRWTensor(idx);
    if (in.mShape.Dim() != rank || in.mDataKind != out.mDataKind || !in.IsFullyPacked()) return false;
    for (int32_t i = 0; i < rank; ++i) {
      if (i != k && in.mShape[i] != out.mShape[i]) return false;
    }
    joined += in.mShape[k];
    if (in.mShape.Count(0) > 0 && in.Data() == nullptr) return false;
  }
  if (joined != out.mShape[k]) return false;
  const int64_t total = outer * inner * joined;
  // An empty output succeeds before its storage is looked at, so a null data pointer is fine here.
  if (total == 0) return true;
  if (out.Data() == nullptr) return false;
  const size_t outRow = static_cast<size_t>(joined * inner) * size;
  // Per input: its bytes in one outer row, where they start in the output
  // row, and its data. The tables come from the workspace's scratch pool,
  // so a warmed-up run does not allocate.
  const size_t count = op.inputs.size();
  // One block holds two arrays of count entries, sizes first and columns after it. Both leases
  // must outlive the copies, which read through pointers into them.
  TempBlockLease table = workspace.CpuTempStorage().Acquire(static_cast<uint32_t>(count * 2 * sizeof(size_t)), 64);
  TempBlockLease sources = workspace.CpuTempStorage().Acquire(static_cast<uint32_t>(count * sizeof(void*)), 64);
  if (table.Data() == nullptr || sources.Data() == nullptr) return false;
  size_t* sizes = reinterpret_cast<size_t*>(table.Data());
  size_t* columns = sizes + count;
  const uint8_t** srcs = reinterpret_cast<const uint8_t**>(sources.Data());
  size_t column = 0;
  for (size_t j = 0; j < count; ++j) {
    const CpuBufferTensor& in = workspace.GetRWTensor(op.inputs[j]);
    // Float inputs [2,3] and [2,5] joined on axis 1 give sizes 12 and 20, columns 0 and 12, and an
    // outRow of 32 bytes.
    sizes[j] = static_cast<size_t>(in.mShape[k] * inner) * size;
    columns[j] = column;
    srcs[j] = in.Data();
    column += sizes[j];
  }
  uint8_t* dst = out.Data();
  const int64_t pieces = outer * static_cast<int64_t>(count);
  const int32_t threads = ThreadCount();
  // ParallelFor indexes pieces with an int32_t, so a larger count takes the serial loop.
  if (threads <= 1 || pieces > std::numeric_limits<int32_t>::max()) {
    for (int64_t o = 0; o < outer; ++o) {
      for (size_t j = 0; j < count; ++j) {
        if (sizes[j] != 0) {
          std::memcpy(dst + static_cast<size_t>(o) * outRow + columns[j], srcs[j] + static_cast<size_t>(o) * sizes[j],
                      sizes[j]);
        }
      }
    }
    return true;
  }
  // Every (input, outer row) pair writes its own byte range: no lock.
  ParallelFor(threads, static_cast<int32_t>(ChunkMode::Auto), 0, 0, static_cast<int32_t>(pieces), 1, [&](int32_t i) {
    // Unpacks the flat index: with 3 inputs, i = 5 is input 2 of outer row 1.
    const size_t j = static_cast<size_t>(i) % count;
    const size_t o = static_cast<size_t>(i) / count;
    if (sizes[j] != 0) std::memcpy(dst + o * outRow + columns[j], srcs[j] + o * sizes[j], sizes[j]);
  });
  return true;
}

}  // namespace drav::cpu
