/*
 * Inference needs no random mask, so the kernel either copies the input or multiplies it by a
 * constant. Compile moves the ratio and the scale switch into the implementation struct, which
 * Execute then runs on the workspace tensors. The struct checks both tensors before it writes.
 */
#include "nn/framework/cpu/KerDropout.h"

#include <cstring>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

bool ImplRefCnnDropout::Execute(CpuBufferTensor& out, const CpuBufferTensor& in) const {
  if (!out.IsAllocated() || !in.IsAllocated()) return false;
  if (in.mShape.Dim() > MaxTensorDim || !(in.mShape == out.mShape)) return false;
  if (in.mDataKind != StorageDataKind::Fp32 || out.mDataKind != StorageDataKind::Fp32) return false;
  if (!in.IsFullyPacked() || !out.IsFullyPacked()) return false;
  if (in.Data() == nullptr || out.Data() == nullptr) return false;
  const int64_t n = in.mShape.Count();
  if (scaleTrain) {
    // memmove rather than memcpy keeps the copy defined even when output and input share storage.
    std::memmove(out.Data(), in.Data(), static_cast<size_t>(n) * sizeof(float));
    return true;
  }
  // A ratio of 0.25 gives a keep factor of 0.75, so an element of 4 becomes 3.
  const float keep = 1.0f - dropoutRatio;
  const auto* x = reinterpret_cast<const float*>(in.Data());
  auto* y = reinterpret_cast<float*>(out.Data());
  for (int64_t i = 0; i < n; ++i) y[i] = keep * x[i];
  return true;
}

}  // namespace drav::uref

namespace drav::cpu {

template <class T>
bool KerDropoutT<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  mImpl.dropoutRatio = mpOperator->params.dropout.dropoutRatio;
  // A nonzero scale in the record selects the plain copy, zero the multiplication.
  mImpl.scaleTrain = mpOperator->params.dropout.scale != 0;
  return true;
}

template <class T>
bool KerDropoutT<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(in.IsFullyPacked() && out.IsFullyPacked());
  // Shapes a model states without shape inference can differ; that is the
  // model's fault, so the run fails instead of the process.
  return mImpl.Execute(out, in);
}

template class KerDropoutT<float>;

}  // namespace drav::cpu
