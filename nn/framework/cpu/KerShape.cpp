/*
 * Writes the dims of the input tensor as integers into a one-dimensional output. Compile vets the
 * integer kind the operator's parameters ask for, while Execute goes by the kind the output tensor
 * actually has. The input's elements are not read, so its storage is not checked.
 */
#include "nn/framework/cpu/KerShape.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerShapeOfInput::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  const DnnOperator& op = *mpOperator;
  DRAV_KERNEL_EXPECT_OPERANDS(op.inputs.size() == 1 && op.outputs.size() == 1);
  const uint32_t kind = op.params.shape.dstDataKind;
  return kind == static_cast<uint32_t>(StorageDataKind::S32) || kind == static_cast<uint32_t>(StorageDataKind::S64);
}

bool KerShapeOfInput::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  const int32_t r = in.mShape.Dim();
  // The output has one element per input axis: an input of [2, 3, 5] needs an output of [3], which
  // receives 2, 3, 5.
  if (out.mShape.Dim() != 1 || out.mShape[0] != r) return false;
  if (r == 0) return true;
  if (out.Data() == nullptr) return false;
  if (out.mDataKind == StorageDataKind::S32) {
    auto* y = reinterpret_cast<int32_t*>(out.Data());
    for (int32_t i = 0; i < r; ++i) y[i] = in.mShape[i];
  } else if (out.mDataKind == StorageDataKind::S64) {
    auto* y = reinterpret_cast<int64_t*>(out.Data());
    for (int32_t i = 0; i < r; ++i) y[i] = in.mShape[i];
  } else {
    return false;
  }
  return true;
}

}  // namespace drav::cpu
