// The view kernels of Reshape, Flatten, Squeeze and Unsqueeze: the output
// is the input's storage under the output's shape; no element moves. Shape
// inference has fixed the output shape, so the kernels read no parameter.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerViewOfInput : public DnnKernelBase {
 public:
  // Records that the output uses the input's memory. Every view kind takes
  // a second input (a shape or axes read by shape inference) and ignores it.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False when the element counts differ or the output's strides cannot be
  // had; the output is then left as it was.
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerReshape = cpu::KerViewOfInput;
using KerFlatten = cpu::KerViewOfInput;
using KerSqueeze = cpu::KerViewOfInput;
using KerUnsqueeze = cpu::KerViewOfInput;
}  // namespace drav::CpuRefB
