// The window-pooling kernels (Pooling1D and Pooling2D), one class per
// layout family. Average sums its taps (height outer, width inner, one
// float accumulator) and divides once; the divisor counts the taps taken,
// or with countIncludePad the window clipped only at the padded end. Max
// folds every position inside the widened (dilated) window with fmaxf from
// -FLT_MAX. 'SAME' paddings are derived from the current shapes at every
// run.
#pragma once

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// One run's window settings per axis (H then W; Pooling1D uses the W one).
struct PoolingWindow {
  int32_t kernel[2] = {1, 1};
  int32_t stride[2] = {1, 1};
  int32_t dilation[2] = {1, 1};
  int32_t before[2] = {0, 0};
  int32_t after[2] = {0, 0};
  uint32_t poolingKind = 0;
  bool countIncludePad = false;
};

// dst from src, [N, C, (H,) W] or [N, (H,) W, C]; every check before the
// first write, and a pooling kind other than Avg and Max is refused.
bool ImplRefPooling(CpuBufferTensor& dst, const CpuBufferTensor& src, const PoolingWindow& window, int spatial,
                    bool channelsLast);

template <class T, bool ChannelsLast, int Spatial>
class KerPoolingT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  PoolingWindow mWindow;
  Filter2DParams mFilter{};  // as the record holds it, for 'SAME'
  int32_t mPaddingMode = -1;
  FusedActivation mActivation;
  bool mHasActivation = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefNCS {
template <class T>
using KerPooling1D = cpu::KerPoolingT<T, false, 1>;
template <class T>
using KerPooling2D = cpu::KerPoolingT<T, false, 2>;
}  // namespace drav::CpuRefNCS
namespace drav::CpuRefNSC {
template <class T>
using KerPooling1D = cpu::KerPoolingT<T, true, 1>;
template <class T>
using KerPooling2D = cpu::KerPoolingT<T, true, 2>;
}  // namespace drav::CpuRefNSC
