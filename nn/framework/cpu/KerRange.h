// The Range kernel: start, start + delta, ... below (or above, for a
// negative delta) limit, exactly as many values as shape inference counted.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefRange {
  // The three one-element inputs read as out's kind (s32, s64 or fp32).
  // False for a zero delta, a count past 32 bits or one unlike out's
  // element count; then nothing is written.
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& start, const CpuBufferTensor& limit,
           const CpuBufferTensor& delta) const;
};

}  // namespace drav::uref

namespace drav::cpu {

class KerRangeT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefRange mImpl;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerRange = cpu::KerRangeT;
}
