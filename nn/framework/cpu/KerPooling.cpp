/*
 * Computes average or max pooling over one or two spatial axes. Compile turns the operator's
 * parameters into a window per axis, with Pooling1D expressed as a 2-D case of height 1. Execute
 * works on a copy of that window, fills in the 'SAME' paddings for the current shapes, calls
 * ImplRefPooling and then applies the fused activation in place. In ImplRefPooling, tapsOf gives
 * the average its clipped taps, while the max clips its own range of positions.
 */
#include "nn/framework/cpu/KerPooling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "nn/framework/cpu/DenseFloat.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/FilterArithmetic.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace pooling_detail {

// The taps of one output position along one axis.
struct Taps {
  // The taps are first, first + dilation and so on below end; first is at or past end when no tap
  // falls on the input.
  int64_t first;   // first tap used (average) / first position (max)
  int64_t end;     // one past the last
  int64_t count;   // average taps taken
  int64_t padded;  // the countIncludePad divisor of the axis
};

Taps tapsOf(const PoolingWindow& w, int axis, int64_t in, int64_t o) {
  const int64_t d = w.dilation[axis];
  const int64_t w0 = o * w.stride[axis] - w.before[axis];
  // A kernel of 3 with dilation 2 spans 2 * 2 + 1 = 5 positions.
  const int64_t extent = d * (w.kernel[axis] - 1) + 1;
  const int64_t w1 = std::min(w0 + extent, in);
  Taps t;
  t.first = w0;
  // Moves in whole dilation steps, so the taps keep their phase. With a start of -3, dilation 2
  // and kernel 3 the taps are -3, -1 and 1; the shift is (3 + 1) / 2 * 2 = 4 and first becomes 1.
  if (t.first < 0) t.first += ((-t.first + d - 1) / d) * d;  // first tap at or past 0
  t.end = w1;
  // The division rounds up because a partial last step still holds a tap: first 1 and end 2 with
  // dilation 2 give (1 + 1) / 2 = 1.
  t.count = t.first < w1 ? (w1 - t.first + d - 1) / d : 0;
  // For input 5, kernel 3, stride 2 and pads of 1, position 0 counts 3 although it starts in the
  // padding, while position 3 has only 7 - 6 = 1 left.
  t.padded = std::min<int64_t>(w.kernel[axis], in + w.before[axis] + w.after[axis] - o * w.stride[axis]);
  return t;
}

}  // namespace pooling_detail

bool ImplRefPooling(CpuBufferTensor& dst, const CpuBufferTensor& src, const PoolingWindow& window, int spatial,
                    bool channelsLast) {
  using pooling_detail::Taps;
  using pooling_detail::tapsOf;
  const int32_t rank = spatial + 2;
  if (!src.IsAllocated() || !dst.IsAllocated()) return false;
  if (src.mShape.Dim() != rank || dst.mShape.Dim() != rank) return false;
  if (!IsDenseFloat32(src) || !IsDenseFloat32(dst)) return false;
  // The padded divisor counts neighbouring positions, which matches the taps only when dilation is
  // 1.
  if (window.countIncludePad && (window.dilation[0] != 1 || window.dilation[1] != 1)) return false;
  const int32_t cAxis = channelsLast ? rank - 1 : 1;
  if (src.mShape[0] != dst.mShape[0] || src.mShape[cAxis] != dst.mShape[cAxis]) return false;
  // Needed because the loops below treat whatever is not Avg as Max.
  if (window.poolingKind > static_cast<uint32_t>(PoolingKind::Max)) return false;
  const int first = channelsLast ? 1 : 2;
  // H and W; Pooling1D has H = 1.
  const int64_t inH = spatial == 2 ? src.mShape[first] : 1;
  const int64_t inW = src.mShape[first + spatial - 1];
  const int64_t outH = spatial == 2 ? dst.mShape[first] : 1;
  const int64_t outW = dst.mShape[first + spatial - 1];
  const int64_t n = src.mShape[0];
  const int64_t c = src.mShape[cAxis];
  const auto* x = reinterpret_cast<const float*>(src.Data());
  auto* y = reinterpret_cast<float*>(dst.Data());
  // Element (b, ch, h, w) of a tensor of H x W positions.
  const auto at = [&](int64_t b, int64_t ch, int64_t h, int64_t w, int64_t height, int64_t width) {
    return channelsLast ? ((b * height + h) * width + w) * c + ch : ((b * c + ch) * height + h) * width + w;
  };
  const bool avg = window.poolingKind == static_cast<uint32_t>(PoolingKind::Avg);
  const int64_t dh = window.dilation[0];
  const int64_t dw = window.dilation[1];
  // The taps of each column, the same for every row, channel and batch.
  std::vector<Taps> columns(static_cast<size_t>(outW));
  // Computed once up front, since the column windows depend on neither the row, the channel nor
  // the batch.
  for (int64_t ow = 0; ow < outW; ++ow) columns[static_cast<size_t>(ow)] = tapsOf(window, 1, inW, ow);
  // Neighbouring positions of a row lie this far apart.
  const int64_t step = channelsLast ? c : 1;
  for (int64_t b = 0; b < n; ++b)
    for (int64_t ch = 0; ch < c; ++ch)
      for (int64_t oh = 0; oh < outH; ++oh) {
        // Pooling1D gets a single row whose count and padded size are 1, so the divisor is that of
        // the W axis alone.
        const Taps th = spatial == 2 ? tapsOf(window, 0, inH, oh) : Taps{0, 1, 1, 1};
        for (int64_t ow = 0; ow < outW; ++ow) {
          const Taps& tw = columns[static_cast<size_t>(ow)];
          float value = 0.0f;
          if (avg) {
            float sum = 0.0f;
            // Without this test the row pointer would be formed from a column that may lie outside
            // the input.
            if (tw.first < tw.end) {
              for (int64_t h = th.first; h < th.end; h += (spatial == 2 ? dh : 1)) {
                const float* row = x + at(b, ch, h, tw.first, inH, inW);
                for (int64_t w = tw.first; w < tw.end; w += dw) sum += row[(w - tw.first) * step];
              }
            }
            // A window with no taps has divisor 0 without countIncludePad; the sum, still 0, is
            // then stored undivided.
            const int64_t divisor = window.countIncludePad ? th.padded * tw.padded : th.count * tw.count;
            value = divisor < 1 ? sum : sum / static_cast<float>(divisor);
          } else {
            // fmax passes over NaN inputs, so a window that is empty or holds only NaN yields
            // -FLT_MAX.
            value = -FLT_MAX;
            // Every position inside the widened window, not only the taps.
            const int64_t h0 = spatial == 2 ? std::max<int64_t>(oh * window.stride[0] - window.before[0], 0) : 0;
            const int64_t w0 = std::max<int64_t>(ow * window.stride[1] - window.before[1], 0);
            const int64_t h1 =
                spatial == 2
                    ? std::min<int64_t>(oh * window.stride[0] - window.before[0] + dh * (window.kernel[0] - 1) + 1, inH)
                    : 1;
            // Kernel 2 with dilation 2 covers 3 positions, and the middle one takes part in the
            // max as well.
            const int64_t w1 =
                std::min<int64_t>(ow * window.stride[1] - window.before[1] + dw * (window.kernel[1] - 1) + 1, inW);
            for (int64_t h = h0; h < h1; ++h)
              for (int64_t w = w0; w < w1; ++w) value = std::fmax(value, x[at(b, ch, h, w, inH, inW)]);
          }
          y[at(b, ch, oh, ow, outH, outW)] = value;
        }
      }
  return true;
}

template <class T, bool ChannelsLast, int Spatial>
bool KerPoolingT<T, ChannelsLast, Spatial>::Compile(const DnnModelOperandView& view, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr && view.readOnlyOperands != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const DnnOperatorParams& p = mpOperator->params;
  const ActivationParams* activation = nullptr;
  if constexpr (Spatial == 1) {
    mFilter.axes[1] = p.pooling1D.filter1DParams;
    // The H axis gets fixed neutral settings, so the shared two-axis code has no effect along it.
    // Its dilation of 1 also lets countIncludePad pass the check in ImplRefPooling.
    mFilter.axes[0] = {1, p.pooling1D.filter1DParams.paddingMode, 0, 0, 1, 1};
    mWindow.poolingKind = p.pooling1D.poolingKind;
    mWindow.countIncludePad = p.pooling1D.poolOption != 0;
    activation = &p.pooling1D.fusedActivationParams;
  } else {
    mFilter = p.pooling2D.filter2DParams;
    mWindow.poolingKind = p.pooling2D.poolingKind;
    mWindow.countIncludePad = p.pooling2D.poolOption != 0;
    activation = &p.pooling2D.fusedActivationParams;
  }
  // The W axis's mode decides for both axes.
  mPaddingMode = mFilter.axes[1].paddingMode;
  for (int a = 0; a < 2; ++a) {
    mWindow.kernel[a] = mFilter.axes[a].kernelSize;
    mWindow.stride[a] = mFilter.axes[a].stride;
    mWindow.dilation[a] = mFilter.axes[a].dilation;
    mWindow.before[a] = mFilter.axes[a].paddingBefore;
    mWindow.after[a] = mFilter.axes[a].paddingAfter;
  }
  mHasActivation = activation->activationKind != static_cast<uint32_t>(ActivationKind::None);
  if (mHasActivation) return mActivation.Prepare(*activation, *view.readOnlyOperands, mpOperator->weights, 0);
  return true;
}

template <class T, bool ChannelsLast, int Spatial>
bool KerPoolingT<T, ChannelsLast, Spatial>::Execute(DnnWorkspace& workspace) {
  DRAV_CHECK(mpOperator != nullptr);
  const CpuBufferTensor& input = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& output = workspace.GetRWTensor(mpOperator->outputs[0]);
  // A copy, so paddings worked out for one input size do not carry over into the next run.
  PoolingWindow window = mWindow;
  if (mPaddingMode == PaddingSame) {
    // The paddings follow the shapes of this run; the members keep the
    // stored ones.
    if (input.mShape.Dim() != Spatial + 2 || output.mShape.Dim() != Spatial + 2) return false;
    const int first = ChannelsLast ? 1 : 2;
    for (int s = 0; s < Spatial; ++s) {
      // Maps the spatial index to the window's axis: Pooling1D uses axis 1, Pooling2D axes 0 and
      // 1.
      const int a = 2 - Spatial + s;
      if (!CalcSamePadding1D(mFilter.axes[a], input.mShape[first + s], output.mShape[first + s], window.before[a],
                             window.after[a])) {
        return false;
      }
    }
  }
  if (!ImplRefPooling(output, input, window, Spatial, ChannelsLast)) return false;
  if (mHasActivation) {
    // The output is both source and destination here, so the pooling has to be complete first.
    return mActivation.Apply(output, output, ChannelsLast ? TensorLayoutKind::NSC : TensorLayoutKind::NCS);
  }
  return true;
}

template class KerPoolingT<float, false, 1>;
template class KerPoolingT<float, false, 2>;
template class KerPoolingT<float, true, 1>;
template class KerPoolingT<float, true, 2>;

}  // namespace drav::cpu
