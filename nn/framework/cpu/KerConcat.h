// The Concat kernel: each input's rows along the axis copied into place
// (any element size); with a kernel thread count above 1 the (input, outer
// row) copies are spread over the framework's pool.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerConcatT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False when the inputs' sizes off the axis differ from the output's, their
  // sizes along it do not add up to it, or the output has elements but no
  // storage; a zero-element output succeeds with nothing written.
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerConcat = cpu::KerConcatT;
}
