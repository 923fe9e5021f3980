// The InstanceNorm kernels: each channel of each sample is normalised over
// its spatial values with a one-pass variance, folded into x * A + B with
// A = gamma / d and B = beta - A * mean (d the root of variance + eps).
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <bool ChannelsLast>
struct ImplRefCnnInstNormT {
  float eps = 9.99999974e-06f;
  bool affine = true;
  CpuBufferTensor gamma;
  CpuBufferTensor beta;

  bool Compile(float epsIn, bool affineIn, const CpuBufferTensor& gammaView, const CpuBufferTensor& betaView);
  // False before any write on a failed check (the output must have the
  // input's shape; gamma and beta exactly C values when both are present).
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input) const;
};

template <class T, bool ChannelsLast>
class KerInstNormT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnInstNormT<ChannelsLast> mImpl;
};

}  // namespace drav::cpu

namespace drav::uref::NCS {
using ImplRefCnnInstNorm = cpu::ImplRefCnnInstNormT<false>;
}
namespace drav::uref::NSC {
using ImplRefCnnInstNorm = cpu::ImplRefCnnInstNormT<true>;
}
namespace drav::CpuRefNCS {
template <class T>
using KerInstNorm = cpu::KerInstNormT<T, false>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerInstNorm = cpu::KerInstNormT<T, true>;
}
