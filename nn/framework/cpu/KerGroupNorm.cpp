/*
 * Normalises groups of neighbouring channels within a sample by the group's own mean and variance,
 * then optionally scales and shifts per channel. The kernel's Compile reads the record, tests the
 * group count and hands the weight views to the implementation's Compile, which keeps float32
 * forms of them. Execute repeats the shape tests on the real tensors, since those may not have
 * been known earlier, and makes two passes over the values: one to gather sums, one to write. A
 * group's statistics are finished before its first value is written, so input and output may be
 * the same buffer.
 */
#include "nn/framework/cpu/KerGroupNorm.h"

#include <cmath>

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/cpu/ImageNormShape.h"
#include "nn/framework/cpu/ImageNormWeights.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace {

// Zero groups would divide by zero and a remainder would make the last group
// read and write past its sample.
bool groupsSplit(int64_t channels, int32_t groups) { return groups >= 1 && channels % groups == 0; }

}  // namespace

template <bool ChannelsLast>
bool ImplRefCnnGroupNormT<ChannelsLast>::Compile(float epsIn, int32_t groupsIn, bool affineIn,
                                                 const CpuBufferTensor& gammaView, const CpuBufferTensor& betaView) {
  // Dropped first, so a recompile without affine keeps no weights from the previous one. If
  // preparing a weight fails, eps, groups and affine still hold their former values.
  gamma.Release();
  beta.Release();
  if (affineIn) {
    if (!PrepareFloat32Tensor(gamma, gammaView, false) || !PrepareFloat32Tensor(beta, betaView, false)) return false;
  }
  eps = epsIn;
  groups = groupsIn;
  affine = affineIn;
  return true;
}

template <bool ChannelsLast>
bool ImplRefCnnGroupNormT<ChannelsLast>::Execute(CpuBufferTensor& output, const CpuBufferTensor& input,
                                                 DnnCpuTempStorageManager& temp) const {
  if (!AreImageTensors(output, input)) return false;
  // The output is written with the input's element count.
  if (!output.HasShape(input.mShape)) return false;
  const ImageNormShape v = ImageNormShapeOf(input.mShape, ChannelsLast);
  if (!groupsSplit(v.c, groups)) return false;
  // Affine without both weights present falls back to plain normalisation.
  const bool withWeights = affine && gamma.IsAllocated() && beta.IsAllocated();
  if (withWeights && (!IsChannelVector(gamma, v.c) || !IsChannelVector(beta, v.c))) return false;
  const auto* g = withWeights ? reinterpret_cast<const float*>(gamma.Data()) : nullptr;
  const auto* b = withWeights ? reinterpret_cast<const float*>(beta.Data()) : nullptr;
  // Channels per group and values per group. The split is exact by now, so rounding up changes
  // nothing: C = 6 in 3 groups gives 8 / 3 = 2 channels, and with 4 spatial positions u = 8.
  const int64_t k = (groups + v.c - 1) / groups;
  const int64_t u = k * v.s;
  const int64_t sample = v.c * v.s;
  TempBlockLease lease;
  if (ChannelsLast) {
    // Two floats per group: the sums in the first half, the squares in the second. Channels first
    // needs no buffer, because it finishes one group before starting the next.
    lease = temp.Acquire(static_cast<uint32_t>(groups) * 8, 64);
    if (lease.Data() == nullptr) return false;
  }
  const auto* x = reinterpret_cast<const float*>(input.Data());
  auto* y = reinterpret_cast<float*>(output.Data());
  // Variance is the mean of the squares minus the squared mean: values 1 and 3 give sum 4 and
  // squares 10, so mean 2 and variance 5 - 4 = 1. eps goes in under the root, which keeps r finite
  // for a constant group when eps is positive. The sums come by value, so the results may
  // overwrite the variables they came from.
  auto stats = [&](float sum, float sq, float& mean, float& r) {
    mean = sum / static_cast<float>(u);
    const float t = (sq / static_cast<float>(u) - mean * mean) + eps;
    r = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(t)));
  };
  // gamma is multiplied in before r; another order could round differently.
  auto write = [&](float xv, int64_t c, float mean, float r) {
    if (g == nullptr) return (xv - mean) * r;
    const float centred = xv - mean;
    const float scaled = centred * g[c];
    return scaled * r + b[c];
  };
  for (int64_t n = 0; n < v.n; ++n) {
    const float* xs = x + n * sample;
    float* ys = y + n * sample;
    if (!ChannelsLast) {
      for (int64_t grp = 0; grp < groups; ++grp) {
        const float* xg = xs + grp * u;
        float sum = 0.0f;
        float sq = 0.0f;
        for (int64_t l = 0; l < u; ++l) {
          sum += xg[l];
          sq += xg[l] * xg[l];
        }
        float mean = 0.0f;
        float r = 0.0f;
        stats(sum, sq, mean, r);
        // Dividing the offset in the sample by the spatial size gives the channel: with k = 2 and
        // 4 positions, l = 5 of group 1 is offset 13, channel 3.
        for (int64_t l = 0; l < u; ++l) ys[grp * u + l] = write(xg[l], (grp * u + l) / v.s, mean, r);
      }
      continue;
    }
    auto* sums = reinterpret_cast<float*>(lease.Data());
    float* squares = sums + groups;
    // The scratch buffer is shared by the samples, so it is cleared for each one.
    for (int64_t grp = 0; grp < groups; ++grp) sums[grp] = squares[grp] = 0.0f;
    for (int64_t s = 0; s < v.s; ++s) {
      for (int64_t grp = 0; grp < groups; ++grp) {
        for (int64_t c = grp * k; c < grp * k + k; ++c) {
          const float xv = xs[s * v.c + c];
          sums[grp] += xv;
          squares[grp] += xv * xv;
        }
      }
    }
    // From here sums holds the means and squares the reciprocal deviations.
    for (int64_t grp = 0; grp < groups; ++grp) stats(sums[grp], squares[grp], sums[grp], squares[grp]);
    for (int64_t s = 0; s < v.s; ++s) {
      for (int64_t c = 0; c < v.c; ++c) {
        const int64_t grp = c / k;
        ys[s * v.c + c] = write(xs[s * v.c + c], c, sums[grp], squares[grp]);
      }
    }
  }
  return true;
}

template <class T, bool ChannelsLast>
bool KerGroupNormT<T, ChannelsLast>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const GroupNormParams& p = mpOperator->params.groupNorm;
  const auto groups = static_cast<int32_t>(p.groupOption2);
  // The shape routine's test again: a kernel may be compiled for an operator
  // that never went through it.
  if (view.readWriteOperands != nullptr) {
    // Rank is tested first, so that the channel count is only taken from a shape with batch,
    // channel and spatial dims.
    const TensorShape& shape =
        (*view.readWriteOperands)[static_cast<size_t>(mpOperator->inputs[0])].tensorParams.logicShape;
    if (shape.Dim() < 3 || !groupsSplit(ImageNormShapeOf(shape, ChannelsLast).c, groups)) return false;
  } else if (groups < 1) {
    // Without operand shapes only the count itself can be tested; Execute still tests the split.
    return false;
  }
  const bool affine = p.groupOption1 != 0;
  CpuBufferTensor gammaView;
  CpuBufferTensor betaView;
  // gamma is weight 0 and beta weight 1, looked up only when affine.
  if (affine && (!GetWeightView(gammaView, 0) || !GetWeightView(betaView, 1))) return false;
  return mImpl.Compile(p.eps, groups, affine, gammaView, betaView);
}

template <class T, bool ChannelsLast>
bool KerGroupNormT<T, ChannelsLast>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(output, input, workspace.CpuTempStorage());
}

template struct ImplRefCnnGroupNormT<false>;
template struct ImplRefCnnGroupNormT<true>;
template class KerGroupNormT<float, false>;
template class KerGroupNormT<float, true>;

}  // namespace drav::cpu
