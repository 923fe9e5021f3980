// The convolution kernels: forward 1-D, 2-D and 3-D and the transposed 2-D,
// one class per family. They loop directly over the tensors (no matrix, no
// threads); channels-first sums one input channel's taps and adds the
// partial sums to the output, channels-last keeps one running sum over taps
// and channels, so the two families add the same products in different
// orders. Weights are [outC, inC/groups, k...] for every kind; the
// channels-last classes keep them as [k..., inC/groups, outC].
#pragma once

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <class T, bool ChannelsLast, int Spatial, bool Transposed>
class KerConvT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  bool Run(CpuBufferTensor& output, const CpuBufferTensor& input, const int32_t before[3]) const;

  // D, H, W with the axes the kind lacks at kernel 1, stride 1, dilation 1.
  int32_t mKernel[3] = {1, 1, 1};
  int32_t mStride[3] = {1, 1, 1};
  int32_t mDilation[3] = {1, 1, 1};
  int32_t mPadBefore[3] = {0, 0, 0};
  int32_t mPaddingMode = -1;
  int32_t mInC = 0;
  int32_t mOutC = 0;
  int32_t mGroups = 1;
  bool mHasBias = false;
  CpuBufferTensor mWeight;
  CpuBufferTensor mBias;
  FusedActivation mActivation;
  bool mHasActivation = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefNCS {
template <class T>
using KerConv1D = cpu::KerConvT<T, false, 1, false>;
template <class T>
using KerConv2D = cpu::KerConvT<T, false, 2, false>;
template <class T>
using KerConv3D = cpu::KerConvT<T, false, 3, false>;
template <class T>
using KerConv2DTrans = cpu::KerConvT<T, false, 2, true>;
}  // namespace drav::CpuRefNCS
namespace drav::CpuRefNSC {
template <class T>
using KerConv1D = cpu::KerConvT<T, true, 1, false>;
template <class T>
using KerConv2D = cpu::KerConvT<T, true, 2, false>;
template <class T>
using KerConv3D = cpu::KerConvT<T, true, 3, false>;
template <class T>
using KerConv2DTrans = cpu::KerConvT<T, true, 2, true>;
}  // namespace drav::CpuRefNSC
