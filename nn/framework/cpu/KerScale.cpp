/*
 * Multiplies each slice of a float tensor by its own scale value and optionally adds a bias value.
 * Compile settles where the scale comes from and which weight slot holds the bias; Execute picks
 * the scale tensor accordingly and leaves the arithmetic and its checks to ImplRefCnnScale.
 */
#include "nn/framework/cpu/KerScale.h"

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/cpu/KerBias.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefCnnScale::Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& scale,
                              const CpuBufferTensor& bias) const {
  if (!IsDenseFloat32(output) || !IsDenseFloat32(input) || !IsDenseFloat32(scale)) return false;
  if (!output.HasShape(input.mShape)) return false;
  // The bias is one value per scale value. Its count is compared, not its
  // shape: the definition wants a rank-1 bias also beside a scale input of
  // higher rank, which a shape comparison would refuse on every run.
  if (hasBias && (!IsDenseFloat32(bias) || ElementCount(bias.mShape) != ElementCount(scale.mShape))) return false;
  int64_t outer = 0;
  int64_t c = 0;
  int64_t inner = 0;
  if (!CalcAffineRange(input.mShape, scale.mShape, axis, numAxes, scaleIsInput, outer, c, inner)) return false;
  if (input.Data() == nullptr || scale.Data() == nullptr || output.Data() == nullptr) return false;
  if (hasBias && bias.Data() == nullptr) return false;
  const auto* x = reinterpret_cast<const float*>(input.Data());
  const auto* s = reinterpret_cast<const float*>(scale.Data());
  // A null b stands for no bias and selects the plain loop below.
  const float* b = hasBias ? reinterpret_cast<const float*>(bias.Data()) : nullptr;
  auto* y = reinterpret_cast<float*>(output.Data());
  for (int64_t o = 0; o < outer; ++o)
    for (int64_t j = 0; j < c; ++j) {
      // The data is walked as outer x c x inner, with j choosing the scale value. With outer 2, c
      // 3 and inner 4, the slice at o = 1, j = 2 starts at (1 * 3 + 2) * 4 = 20 and covers
      // elements 20 to 23.
      const int64_t base = (o * c + j) * inner;
      if (b != nullptr) {
        for (int64_t i = 0; i < inner; ++i) {
          // The product is rounded to float before the bias is added. A fused multiply-add would
          // round only once and could change the last bit.
          const float product = s[j] * x[base + i];
          y[base + i] = product + b[j];
        }
      } else {
        for (int64_t i = 0; i < inner; ++i) y[base + i] = s[j] * x[base + i];
      }
    }
  return true;
}

template <class T>
bool KerScaleT<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() <= 2 && mpOperator->outputs.size() == 1);
  const ScaleParams& p = mpOperator->params.scale;
  // Both are cleared so that a second Compile with a different set of weights does not keep a
  // tensor from the first.
  mScale.Release();
  mBias.Release();
  // The bias follows the scale in the weights: it is slot 1 when the scale is weight 0, and slot 0
  // when the scale arrives as the second input.
  int32_t weight = 0;
  if (mpOperator->inputs.size() == 1) {
    if (!GetWeight(mScale, 0, StorageDataKind::Fp32)) return false;
    weight = 1;
  }
  if (p.hasBias != 0 && !GetWeight(mBias, weight, StorageDataKind::Fp32)) return false;
  mImpl.axis = p.axis;
  mImpl.numAxes = p.numAxes;
  mImpl.scaleIsInput = mpOperator->inputs.size() == 2;
  mImpl.hasBias = p.hasBias != 0;
  return true;
}

template <class T>
bool KerScaleT<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  DRAV_CHECK(input.IsFullyPacked() && output.IsFullyPacked());
  DRAV_CHECK(input.HasShape(output.mShape));
  // Compile leaves mScale released when the scale is an input, so this choice must follow the same
  // flag.
  const CpuBufferTensor& scale = mImpl.scaleIsInput ? workspace.GetRWTensor(mpOperator->inputs[1]) : mScale;
  return mImpl.Execute(output, input, scale, mBias);
}

template class KerScaleT<float>;

}  // namespace drav::cpu
