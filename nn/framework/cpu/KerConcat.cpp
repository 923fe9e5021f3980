#include "nn/framework/cpu/KerConcat.h"

#include <cstring>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerConcatT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_CHECK(!mpOperator->inputs.empty() && mpOperator->outputs.size() == 1);
  return true;
}

bool KerConcatT::Execute(DnnWorkspace& workspace) {
  const DnnOperator& op = *mpOperator;
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  const int32_t rank = out.mShape.Dim();
  if (rank < 1 || rank > MaxTensorDim || !out.IsFullyPacked()) return false;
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
  if (total == 0) return true;
  if (out.Data() == nullptr) return false;
  const size_t outRow = static_cast<size_t>(joined * inner) * size;
  size_t column = 0;
  for (const int32_t idx : op.inputs) {
    const CpuBufferTensor& in = workspace.GetRWTensor(idx);
    const size_t row = static_cast<size_t>(in.mShape[k] * inner) * size;
    if (row != 0) {
      for (int64_t o = 0; o < outer; ++o) {
        std::memcpy(out.Data() + static_cast<size_t>(o) * outRow + column, in.Data() + static_cast<size_t>(o) * row,
                    row);
      }
    }
    column += row;
  }
  return true;
}

}  // namespace drav::cpu
