// The Slice kernel: a strided window of the input copied element by element
// (any element size), its starts and steps worked out by the same 64-bit
// arithmetic as the definition's.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerSliceT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False when the lists no longer fit the input or give another output
  // shape than the output's; nothing is written then.
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerSlice = cpu::KerSliceT;
}
