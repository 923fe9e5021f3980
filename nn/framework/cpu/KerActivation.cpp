/*
 * Compile hands the operator's activation record, the read-only operands and the weights to
 * mActivation once, and Execute then applies the result to each input and the output at the same
 * index.
 */
#include "nn/framework/cpu/KerActivation.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

template <class T, TensorLayoutKind Family>
bool KerActivationT<T, Family>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr && view.readOnlyOperands != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(!mpOperator->inputs.empty() && mpOperator->inputs.size() == mpOperator->outputs.size());
  return mActivation.Prepare(mpOperator->params.activation, *view.readOnlyOperands, mpOperator->weights, 0);
}

template <class T, TensorLayoutKind Family>
bool KerActivationT<T, Family>::Execute(DnnWorkspace& workspace) {
  // The checks run inside the loop, so a refusal at pair 1 returns false with the output of pair 0
  // already written.
  for (size_t i = 0; i < mpOperator->inputs.size(); ++i) {
    const CpuBufferTensor& x = workspace.GetRWTensor(mpOperator->inputs[i]);
    CpuBufferTensor& y = workspace.GetRWTensor(mpOperator->outputs[i]);
    if (x.mDataKind != StorageDataKind::Fp32 || y.mDataKind != StorageDataKind::Fp32) return false;
    if (!(x.mShape == y.mShape)) return false;
    if (!mActivation.Apply(y, x, Family)) return false;
  }
  return true;
}

// The member definitions live in this source, so a new family needs its own line here to link.
template class KerActivationT<float, TensorLayoutKind::NoLayout>;
template class KerActivationT<float, TensorLayoutKind::NCS>;
template class KerActivationT<float, TensorLayoutKind::NSC>;

}  // namespace drav::cpu
