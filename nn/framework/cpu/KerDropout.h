// The Dropout operator's kernel at inference: the input copied bit for bit,
// or scaled by 1 - ratio when the model keeps the scaling for inference.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefCnnDropout {
  float dropoutRatio = 0.0f;
  bool scaleTrain = true;

  // Both allocated, fp32, dense, of one shape; false otherwise.
  bool Execute(CpuBufferTensor& out, const CpuBufferTensor& in) const;
};

}  // namespace drav::uref

namespace drav::cpu {

template <class T>
class KerDropoutT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnDropout mImpl;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerDropout = cpu::KerDropoutT<T>;
}
