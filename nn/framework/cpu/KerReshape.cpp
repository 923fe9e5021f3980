/*
 * Makes the output share the input's storage under its own shape. Compile ties the two operands'
 * memory together, and each Execute then hands the input's current storage to the output.
 */
#include "nn/framework/cpu/KerReshape.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerViewOfInput::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  const DnnOperator& op = *mpOperator;
  DRAV_KERNEL_EXPECT_OPERANDS((op.inputs.size() == 1 || op.inputs.size() == 2) && op.outputs.size() == 1);
  return AliasOperandMemory(op.outputs[0], op.inputs[0]);
}

bool KerViewOfInput::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(in.IsFullyPacked() && out.IsFullyPacked());
  if (in.mShape.Count(0) != out.mShape.Count(0)) return false;
  // The strides are worked out in a local so that a failure cannot leave the output with new
  // strides over its old storage.
  TensorStrides strides;
  if (!CalcDenseStrides(strides, out.mShape)) return false;
  out.mStrides = strides;
  out.mStorage = in.mStorage;
  return true;
}

}  // namespace drav::cpu
