// The BatchNorm kernel (inference): per channel k, r = 1 / sqrt(eps +
// variance[k]) with the root taken in double. With one element per channel
// and outer index (inner = 1) the output is r * ((x - mean) * scale) + bias;
// with more it is x * A + B, A = r * scale and B = bias - A * mean. The two
// forms differ in the last bits; each is used exactly for its case.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

struct ImplRefCnnBatchNorm {
  int32_t axis = 0;
  float eps = 0.0f;

  // Every check comes before the first write. Vectors may hold more than
  // the channel count; only the first `c` values are read.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& scale,
               const CpuBufferTensor& bias, const CpuBufferTensor& mean, const CpuBufferTensor& variance) const;
};

template <class T>
class KerBatchNormT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnBatchNorm mImpl;
  // Scale, bias, mean, variance: filled at Compile where they are weights.
  CpuBufferTensor mVectors[4];
  bool mFromInput[4] = {false, false, false, false};
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerBatchNorm = cpu::KerBatchNormT<T>;
}
