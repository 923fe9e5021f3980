// The ElementWise operator's kernel: two or more fp32 inputs of the
// output's shape combined left to right by Max, Prod or (optionally
// weighted) Sum, then the fused activation in place. One class per family:
// the layout only places PReLU's channel axis.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefCnnElementWise {
  uint32_t elementWiseKind = 0;

  // Max keeps the running value only when it is greater (so a NaN on either
  // side yields the next input's value); Sum with coefficients weighs
  // input j by coeffs[j]. An input index outside the tensor list, or an
  // input that is not dense fp32 of the output's shape, gives false (the
  // inputs before it stay combined in the output).
  bool Execute(CpuBufferTensor& out, const std::vector<int32_t>& inputs, DnnWorkspace& workspace,
               const float* coeffs) const;
};

}  // namespace drav::uref

namespace drav::cpu {

template <class T, TensorLayoutKind Family>
class KerElementWiseT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnElementWise mImpl;
  FusedActivation mActivation;
  bool mHasActivation = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerElementWise = cpu::KerElementWiseT<T, TensorLayoutKind::NoLayout>;
}
namespace drav::CpuRefNCS {
template <class T>
using KerElementWise = cpu::KerElementWiseT<T, TensorLayoutKind::NCS>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerElementWise = cpu::KerElementWiseT<T, TensorLayoutKind::NSC>;
}
