/*
 * Divides each group of values by its L2 length, then multiplies by a learned factor. Compile
 * takes the scale weight and the options into mImpl; Execute fetches the tensors from the
 * workspace and hands them on. One body serves both layouts, and within it ChannelsLast changes
 * only the shape split and the index formula. Compile has to succeed first, since a run without an
 * allocated fp32 scale is refused.
 */
#include "nn/framework/cpu/KerNormalize.h"

#include <cmath>

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/cpu/ImageNormShape.h"
#include "nn/framework/cpu/ImageNormWeights.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

template <bool ChannelsLast>
bool ImplRefCnnNormalizeT<ChannelsLast>::Compile(bool acrossSpatialIn, bool channelSharedIn, float epsIn,
                                                 const CpuBufferTensor& scaleView) {
  // The options are set only after the scale is prepared, so a failed call leaves them as they
  // were.
  scale.Release();
  if (!PrepareFloat32Tensor(scale, scaleView, false)) return false;
  acrossSpatial = acrossSpatialIn;
  channelShared = channelSharedIn;
  eps = epsIn;
  return true;
}

template <bool ChannelsLast>
bool ImplRefCnnNormalizeT<ChannelsLast>::Execute(CpuBufferTensor& output, const CpuBufferTensor& input) const {
  if (!AreImageTensors(output, input) || !output.HasShape(input.mShape)) return false;
  if (!scale.IsAllocated() || scale.mDataKind != StorageDataKind::Fp32 || scale.Data() == nullptr) return false;
  const ImageNormShape v = ImageNormShapeOf(input.mShape, ChannelsLast);
  const int64_t scaleCount = ElementCount(scale.mShape);
  if (scaleCount < (channelShared ? 1 : v.c)) return false;
  const auto* k = reinterpret_cast<const float*>(scale.Data());
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  const int64_t sample = v.c * v.s;
  // Element (c, s) of a sample: channels last s * C + c, first c * S + s.
  auto at = [&](int64_t c, int64_t s) { return ChannelsLast ? s * v.c + c : c * v.s + s; };
  // eps is added in float before the root, so with a positive eps an all-zero group gets a finite
  // factor and stays zero. Only the root itself is taken in double.
  auto inverseRoot = [&](float q) {
    const float t = q + eps;
    return 1.0f / static_cast<float>(std::sqrt(static_cast<double>(t)));
  };
  for (int64_t n = 0; n < v.n; ++n) {
    const float* xs = x + n * sample;
    float* ys = y + n * sample;
    if (acrossSpatial) {
      float q = 0.0f;
      for (int64_t e = 0; e < sample; ++e) q += xs[e] * xs[e];
      const float r = inverseRoot(q);
      for (int64_t e = 0; e < sample; ++e) ys[e] = xs[e] * r;
    } else {
      for (int64_t s = 0; s < v.s; ++s) {
        float q = 0.0f;
        // Channels 3 and 4 at one position, with a tiny eps, give q = 25 and r = 0.2, hence 0.6
        // and 0.8. The sum is finished before the position is written.
        for (int64_t c = 0; c < v.c; ++c) q += xs[at(c, s)] * xs[at(c, s)];
        const float r = inverseRoot(q);
        for (int64_t c = 0; c < v.c; ++c) ys[at(c, s)] = xs[at(c, s)] * r;
      }
    }
    // This works on the normalised values already in ys, so it must follow both branches.
    for (int64_t c = 0; c < v.c; ++c) {
      const float factor = channelShared ? k[0] : k[c];
      for (int64_t s = 0; s < v.s; ++s) ys[at(c, s)] = ys[at(c, s)] * factor;
    }
  }
  return true;
}

template <class T, bool ChannelsLast>
bool KerNormalizeT<T, ChannelsLast>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const NormalizeParams& p = mpOperator->params.normalize;
  CpuBufferTensor scaleView;
  if (!GetWeightView(scaleView, 0)) return false;
  return mImpl.Compile(p.normAxisOption != 0, p.normOption != 0, p.eps, scaleView);
}

template <class T, bool ChannelsLast>
bool KerNormalizeT<T, ChannelsLast>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(output, input);
}

// The template bodies live in this source, so a further variant needs its own line here to link.
template struct ImplRefCnnNormalizeT<false>;
template struct ImplRefCnnNormalizeT<true>;
template class KerNormalizeT<float, false>;
template class KerNormalizeT<float, true>;

}  // namespace drav::cpu
