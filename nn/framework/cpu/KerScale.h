// The Scale kernel: out = scale[j] * x (+ bias[j], the product rounded
// first) along the broadcast range Bias uses; the scale from weight 0 or a
// second input, the bias always from the weights.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

struct ImplRefCnnScale {
  int32_t axis = 0;
  int32_t numAxes = 0;
  bool scaleIsInput = false;
  bool hasBias = false;

  // The bias is read only with hasBias.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& scale,
               const CpuBufferTensor& bias) const;
};

template <class T>
class KerScaleT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnScale mImpl;
  CpuBufferTensor mScale;
  CpuBufferTensor mBias;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerScale = cpu::KerScaleT<T>;
}
