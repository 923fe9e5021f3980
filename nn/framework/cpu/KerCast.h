// The Cast operator's kernel: elements converted between u8, s8, s32, s64,
// fp16 and fp32. Narrowing keeps the low-order bytes (no saturation); float
// to integer truncates toward zero, and a value the integer cannot hold
// (NaN and infinities included) becomes that integer's minimum before the
// narrowing, as x86's conversion gives it.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefCast {
  int32_t toDataKind = -1;

  // out = in converted to toDataKind: both allocated, dense, of one shape
  // with at least one element, out of data kind toDataKind; false otherwise.
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& in) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

class KerCast : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCast mImpl;
};

}  // namespace drav::CpuRefB
