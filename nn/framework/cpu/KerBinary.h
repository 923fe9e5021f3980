// The Binary operator's kernel: two operands of one data kind combined
// element by element with the framework's broadcasting. The right operand
// is input 1, or the operator's weight when it has one input.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefBinary {
  int32_t binaryKind = -1;

  // out = lhs op rhs. All three allocated and dense; lhs and rhs of one data
  // kind (arithmetic: s32, s64, fp32; comparison: the same with a u8
  // output; bitwise: u8, u32, u64), out of lhs's kind (u8 for the
  // comparisons) with exactly the broadcast shape. False otherwise,
  // nothing written.
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& lhs, const CpuBufferTensor& rhs) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

class KerBinary : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefBinary mImpl;
  // The weight as the right operand, in the left operand's data kind.
  CpuBufferTensor mConstRhs;
};

}  // namespace drav::CpuRefB
