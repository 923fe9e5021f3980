// The kernel frame the Rnn, Gru and Lstm kernels share: Compile fetches W,
// R and the optional weights in table order (peephole, bias, lengths,
// initial h, initial c; only those that come from weights), Execute picks
// the inputs that come from inputs and the optional last-state outputs.
#pragma once

#include "nn/framework/cpu/ImplRefCnnRecurrent.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <class T, OperatorKind Kind>
class KerRecurrentT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnRecurrent mImpl;
  RecurrentView mView;
  CpuBufferTensor mW;
  CpuBufferTensor mR;
  CpuBufferTensor mP;
  CpuBufferTensor mBias;
  CpuBufferTensor mLengths;
  CpuBufferTensor mInitialH;
  CpuBufferTensor mInitialC;
};

}  // namespace drav::cpu
