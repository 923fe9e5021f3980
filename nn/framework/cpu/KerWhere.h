// The Where operator's kernel: out = condition ? x : y element by element,
// the three operands broadcast against each other.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefWhere {
  // condition u8; x, y and out of one data kind of 1, 2, 4 or 8 bytes. The
  // output is written in row-major order of the broadcast shape, which the
  // shape rule gave it. False, nothing written, otherwise.
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& condition, const CpuBufferTensor& x,
           const CpuBufferTensor& y) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

class KerWhere : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefWhere mImpl;
};

}  // namespace drav::CpuRefB
