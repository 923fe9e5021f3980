// The GroupNorm kernels: the channels of each sample split into `groups`
// runs of equal size, each normalised with a one-pass variance and written
// as ((x - mean) * gamma[c]) * r + beta[c]. Channels first sums each group's
// contiguous run; channels last walks the sample in memory order with one
// pair of sums per group in a scratch buffer.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav::cpu {

template <bool ChannelsLast>
struct ImplRefCnnGroupNormT {
  float eps = 0.0f;
  int32_t groups = 0;
  bool affine = false;
  CpuBufferTensor gamma;
  CpuBufferTensor beta;

  // gamma and beta are float32 forms of the views (shared when float32),
  // taken only when affine.
  bool Compile(float epsIn, int32_t groupsIn, bool affineIn, const CpuBufferTensor& gammaView,
               const CpuBufferTensor& betaView);
  // False before any write on a failed check: ranks, kinds, packing,
  // groups that do not split the channels evenly, weights of another length.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, DnnCpuTempStorageManager& temp) const;
};

template <class T, bool ChannelsLast>
class KerGroupNormT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnGroupNormT<ChannelsLast> mImpl;
};

}  // namespace drav::cpu

namespace drav::uref::NCS {
using ImplRefCnnGroupNorm = cpu::ImplRefCnnGroupNormT<false>;
}
namespace drav::uref::NSC {
using ImplRefCnnGroupNorm = cpu::ImplRefCnnGroupNormT<true>;
}
namespace drav::CpuRefNCS {
template <class T>
using KerGroupNorm = cpu::KerGroupNormT<T, false>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerGroupNorm = cpu::KerGroupNormT<T, true>;
}
