// The Normalize kernels: L2 normalisation per sample (across all channels
// and positions) or per spatial position (across the channels), then a
// learned scale, one value for all channels or one per channel.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <bool ChannelsLast>
struct ImplRefCnnNormalizeT {
  bool acrossSpatial = true;
  bool channelShared = true;
  float eps = 1.00000001e-10f;
  CpuBufferTensor scale;

  bool Compile(bool acrossSpatialIn, bool channelSharedIn, float epsIn, const CpuBufferTensor& scaleView);
  // False before any write on a failed check: the output must have the
  // input's shape; a per-channel scale needs at least C values.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input) const;
};

template <class T, bool ChannelsLast>
class KerNormalizeT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnNormalizeT<ChannelsLast> mImpl;
};

}  // namespace drav::cpu

namespace drav::uref::NCS {
using ImplRefCnnNormalize = cpu::ImplRefCnnNormalizeT<false>;
}
namespace drav::uref::NSC {
using ImplRefCnnNormalize = cpu::ImplRefCnnNormalizeT<true>;
}
namespace drav::CpuRefNCS {
template <class T>
using KerNormalize = cpu::KerNormalizeT<T, false>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerNormalize = cpu::KerNormalizeT<T, true>;
}
