/*
 * Compile keeps a view of weight 0 in mConstant, and each Execute points the output at that same
 * storage, so Compile must have succeeded first.
 */
#include "nn/framework/cpu/KerConst.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool KerConstT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->outputs.size() == 1);
  CpuBufferTensor view;
  if (!GetWeightView(view, 0)) return false;
  if (static_cast<uint32_t>(view.mDataKind) != mpOperator->params.constant.dstDataKind) return false;
  mConstant.mShape = view.mShape;
  mConstant.mStrides = view.mStrides;
  mConstant.mDataKind = view.mDataKind;
  mConstant.mStorage = view.mStorage;
  return true;
}

bool KerConstT::Execute(DnnWorkspace& workspace) {
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  if (out.mShape.Count(0) != mConstant.mShape.Count(0) || out.mDataKind != mConstant.mDataKind) return false;
  TensorStrides strides;
  if (!CalcDenseStrides(strides, out.mShape)) return true;
  // Only the element counts must agree, so the strides come from the output's shape: a [2,3]
  // output over a [6] weight gets its own.
  out.mStrides = strides;
  out.mStorage = mConstant.mStorage;
  return true;
}

}  // namespace drav::cpu
