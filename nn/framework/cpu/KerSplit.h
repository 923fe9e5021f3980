// The Split kernel: the input cut along an axis into its outputs, one
// contiguous run per output and outer row (any element size). The output
// shapes carry the sizes; the split points are not read.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

class KerSplitT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False, before any output is written, when an output differs from the
  // input off the axis, in rank or in data kind, when the outputs' sizes
  // along the axis add up to more than the input's, or when an output with
  // elements has no storage. Zero-element outputs are skipped.
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerSplit = cpu::KerSplitT;
}
