// The Const kernel: the output is a view of the operator's constant weight,
// taken once at Compile; no element moves at Execute.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerConstT : public DnnKernelBase {
 public:
  // False when the weight cannot be viewed or is not of the record's data
  // kind (the kernel's tensor then stays empty).
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // The output takes the weight's storage under its own dense strides.
  // False when the output's element count differs from the weight's (a
  // view of fewer elements would be read past its end).
  bool Execute(DnnWorkspace& workspace) override;

 private:
  CpuBufferTensor mConstant;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerConst = cpu::KerConstT;
}
