/*
 * Normalises a channel of one sample by the mean and variance of its spatial values, with an
 * optional scale and shift per channel. The kernel's Compile passes eps and the weight views on to
 * the implementation, which keeps float32 forms for later Execute calls. No shape is tested at
 * compile time; Execute does that before it writes. A channel is summed completely before it is
 * overwritten, so the work can be done in place.
 */
#include "nn/framework/cpu/KerInstNorm.h"

#include <cmath>

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/cpu/ImageNormShape.h"
#include "nn/framework/cpu/ImageNormWeights.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

template <bool ChannelsLast>
bool ImplRefCnnInstNormT<ChannelsLast>::Compile(float epsIn, bool affineIn, const CpuBufferTensor& gammaView,
                                                const CpuBufferTensor& betaView) {
  // Released first, so weights of an earlier Compile do not outlive a recompile without affine.
  gamma.Release();
  beta.Release();
  if (affineIn) {
    if (!PrepareFloat32Tensor(gamma, gammaView, false) || !PrepareFloat32Tensor(beta, betaView, false)) return false;
  }
  eps = epsIn;
  affine = affineIn;
  return true;
}

template <bool ChannelsLast>
bool ImplRefCnnInstNormT<ChannelsLast>::Execute(CpuBufferTensor& output, const CpuBufferTensor& input) const {
  if (!AreImageTensors(output, input)) return false;
  // The output is written with the input's element count.
  if (!output.HasShape(input.mShape)) return false;
  const ImageNormShape v = ImageNormShapeOf(input.mShape, ChannelsLast);
  // With affine set but a weight absent, the channel is normalised with scale 1 and shift 0.
  const bool withWeights = affine && gamma.IsAllocated() && beta.IsAllocated();
  if (withWeights && (!IsChannelVector(gamma, v.c) || !IsChannelVector(beta, v.c))) return false;
  const auto* g = withWeights ? reinterpret_cast<const float*>(gamma.Data()) : nullptr;
  const auto* b = withWeights ? reinterpret_cast<const float*>(beta.Data()) : nullptr;
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  // Channel c's s-th value: C apart channels last, contiguous channels first.
  const int64_t step = ChannelsLast ? v.c : 1;
  for (int64_t n = 0; n < v.n; ++n) {
    for (int64_t c = 0; c < v.c; ++c) {
      // With C = 3 and 4 positions, channel 1 of sample 1 starts at 12 + 4 = 16 channels first,
      // and at 12 + 1 = 13 with steps of 3 channels last.
      const int64_t base = n * v.c * v.s + (ChannelsLast ? c : c * v.s);
      float sum = 0.0f;
      float sq = 0.0f;
      for (int64_t s = 0; s < v.s; ++s) {
        const float xv = x[base + s * step];
        sum += xv;
        sq += xv * xv;
      }
      const float mean = sum / static_cast<float>(v.s);
      // eps is added before the root, so with a positive eps a constant channel does not divide by
      // zero.
      const float t = (sq / static_cast<float>(v.s) - mean * mean) + eps;
      const auto d = static_cast<float>(std::sqrt(static_cast<double>(t)));
      // Folding scale and shift leaves one multiply and one add per value. Values 1 and 3 with
      // gamma 2, beta 1 and a negligible eps have mean 2 and d = 1, so a = 2 and offset = 1 - 4 =
      // -3, giving -1 and 3.
      const float a = g != nullptr ? g[c] / d : 1.0f / d;
      const float shift = a * mean;
      const float offset = (g != nullptr ? b[c] : 0.0f) - shift;
      for (int64_t s = 0; s < v.s; ++s) {
        const float product = x[base + s * step] * a;
        y[base + s * step] = product + offset;
      }
    }
  }
  return true;
}

template <class T, bool ChannelsLast>
bool KerInstNormT<T, ChannelsLast>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const InstanceNormParams& p = mpOperator->params.instanceNorm;
  const bool affine = p.normOption != 0;
  CpuBufferTensor gammaView;
  CpuBufferTensor betaView;
  // Weight 0 is gamma and weight 1 beta; a failed lookup of either fails the compile.
  if (affine && (!GetWeightView(gammaView, 0) || !GetWeightView(betaView, 1))) return false;
  return mImpl.Compile(p.eps, affine, gammaView, betaView);
}

template <class T, bool ChannelsLast>
bool KerInstNormT<T, ChannelsLast>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(output, input);
}

template struct ImplRefCnnInstNormT<false>;
template struct ImplRefCnnInstNormT<true>;
template class KerInstNormT<float, false>;
template class KerInstNormT<float, true>;

}  // namespace drav::cpu
