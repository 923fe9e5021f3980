// The GlobalPooling kernels: every spatial position of a channel pooled
// into one value (average: one float sum in index order, then one
// division; max: fmaxf folded from the first value), one class per layout
// family.
#pragma once

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// dst [N, C, 1...] or [N, 1..., C] from src of the same rank (3..8); every
// check before the first write. An empty spatial extent or a pooling kind
// other than Avg and Max is refused.
bool ImplRefGlobalPooling(CpuBufferTensor& dst, const CpuBufferTensor& src, uint32_t poolingKind, bool channelsLast);

template <class T, bool ChannelsLast>
class KerGlobalPoolingT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uint32_t mPoolingKind = 0;
  FusedActivation mActivation;
  bool mHasActivation = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefNCS {
template <class T>
using KerGlobalPooling = cpu::KerGlobalPoolingT<T, false>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerGlobalPooling = cpu::KerGlobalPoolingT<T, true>;
}
