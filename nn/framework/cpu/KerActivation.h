// The Activation operator's kernel: its record applied from the input to
// the output, pair by pair. One class per family: the layout only places
// PReLU's channel axis.
#pragma once

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <class T, TensorLayoutKind Family>
class KerActivationT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  FusedActivation mActivation;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerActivation = cpu::KerActivationT<T, TensorLayoutKind::NoLayout>;
}
namespace drav::CpuRefNCS {
template <class T>
using KerActivation = cpu::KerActivationT<T, TensorLayoutKind::NCS>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerActivation = cpu::KerActivationT<T, TensorLayoutKind::NSC>;
}
