// The Shape kernel: the input's dims written as s32 or s64 integers.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerShapeOfInput : public DnnKernelBase {
 public:
  // False unless the record asks for s32 or s64.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False unless the output is [rank] of s32 or s64 with storage (a [0]
  // output for a rank-0 input needs none).
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerShape = cpu::KerShapeOfInput;
}
