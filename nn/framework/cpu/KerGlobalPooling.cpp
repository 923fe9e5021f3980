/*
 * Reduces a channel's spatial values to one float, their mean or their maximum, for channels-first
 * and channels-last tensors alike. Compile stores the pooling kind and prepares a fused activation
 * if the record asks for one, so it must run before Execute. Execute pools into the output first
 * and then runs the activation over that output in place.
 */
#include "nn/framework/cpu/KerGlobalPooling.h"

#include <cmath>

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefGlobalPooling(CpuBufferTensor& dst, const CpuBufferTensor& src, uint32_t poolingKind, bool channelsLast) {
  if (!src.IsAllocated() || !dst.IsAllocated()) return false;
  const int32_t rank = src.mShape.Dim();
  if (rank < 3 || dst.mShape.Dim() != rank) return false;
  if (!IsDenseFloat32(src) || !IsDenseFloat32(dst)) return false;
  const int32_t cAxis = channelsLast ? rank - 1 : 1;
  if (src.mShape[0] != dst.mShape[0] || src.mShape[cAxis] != dst.mShape[cAxis]) return false;
  const int32_t firstSpatial = channelsLast ? 1 : 2;
  int64_t positions = 1;
  int64_t outPositions = 1;
  // Covers the rank - 2 spatial axes: for rank 4 these are 2 and 3 channels first, 1 and 2
  // channels last.
  for (int32_t i = firstSpatial; i < firstSpatial + rank - 2; ++i) {
    positions *= src.mShape[i];
    outPositions *= dst.mShape[i];
  }
  // Zero positions would make the average divide by zero and the maximum read a value that does
  // not exist.
  if (outPositions != 1 || positions < 1) return false;
  if (poolingKind > static_cast<uint32_t>(PoolingKind::Max)) return false;
  const int64_t n = src.mShape[0];
  const int64_t c = src.mShape[cAxis];
  const auto* x = reinterpret_cast<const float*>(src.Data());
  auto* y = reinterpret_cast<float*>(dst.Data());
  const bool avg = poolingKind == static_cast<uint32_t>(PoolingKind::Avg);
  for (int64_t b = 0; b < n; ++b)
    for (int64_t ch = 0; ch < c; ++ch) {
      // Value s of the channel; the same index order in either family.
      const auto value = [&](int64_t s) {
        // With C = 3 and 4 positions, value 2 of channel 1 in sample 0 is x[7] channels last and
        // x[6] channels first.
        return channelsLast ? x[(b * positions + s) * c + ch] : x[(b * c + ch) * positions + s];
      };
      float result = 0.0f;
      if (avg) {
        float sum = 0.0f;
        for (int64_t s = 0; s < positions; ++s) sum += value(s);
        result = sum / static_cast<float>(positions);
      } else {
        // Starting from the first value keeps an all-negative channel right, where a start of 0
        // would win. fmax passes over NaN unless both arguments are NaN.
        result = value(0);
        for (int64_t s = 1; s < positions; ++s) result = std::fmax(result, value(s));
      }
      // The output's spatial dims are all 1, so both layouts store channel ch of sample b at the
      // same place.
      y[b * c + ch] = result;
    }
  return true;
}

template <class T, bool ChannelsLast>
bool KerGlobalPoolingT<T, ChannelsLast>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr && view.readOnlyOperands != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const GlobalPoolingParams& p = mpOperator->params.globalPooling;
  mPoolingKind = p.poolingKind;
  mHasActivation = p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None);
  if (mHasActivation) {
    // Pooling has no weights of its own, so the activation's begin at index 0.
    return mActivation.Prepare(p.fusedActivationParams, *view.readOnlyOperands, mpOperator->weights, 0);
  }
  return true;
}

template <class T, bool ChannelsLast>
bool KerGlobalPoolingT<T, ChannelsLast>::Execute(DnnWorkspace& workspace) {
  DRAV_CHECK(mpOperator != nullptr);
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  if (!ImplRefGlobalPooling(output, input, mPoolingKind, ChannelsLast)) return false;
  if (mHasActivation) {
    return mActivation.Apply(output, output, ChannelsLast ? TensorLayoutKind::NSC : TensorLayoutKind::NCS);
  }
  return true;
}

template class KerGlobalPoolingT<float, false>;
template class KerGlobalPoolingT<float, true>;

}  // namespace drav::cpu
