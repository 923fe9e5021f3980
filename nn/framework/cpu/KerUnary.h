// The Unary operator's kernel: one-operand mathematics on fp32, Abs and Neg
// on s32 and s64 (two's complement, wrapping) and on fp32 (the sign bit),
// and logical not on u8.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefUnary {
  int32_t unaryKind = -1;

  // out = f(in), both allocated, dense, of one data kind and one element
  // count; false, nothing written, for a kind the data kind has no routine for.
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& in) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

class KerUnary : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefUnary mImpl;
};

}  // namespace drav::CpuRefB
