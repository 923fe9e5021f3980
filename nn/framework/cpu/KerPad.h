// The Pad kernel: every axis grown by its pads, in Constant, Edge or Reflect
// mode, on s8, s16, s32, s64, fp16 and fp32 data. The pads and the
// constant are read again at every execution, from the record or from
// inputs.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// The padding itself: tensors of one data kind and rank, pads of that
// count, each pad at least 0 and (Reflect) below its dim. Ranks 3 to 5 run
// the dedicated loops, the others the generic one. False, with nothing
// written, when any of this fails.
bool PadTensor(uint32_t mode, CpuBufferTensor& out, const CpuBufferTensor& in, const int64_t* padsB,
               const int64_t* padsE, int32_t padCount, float floatValue, int64_t intValue);

class KerPadT : public DnnKernelBase {
 public:
  // False unless the operator has exactly 1 + (pads from an input) +
  // (constant from an input) inputs.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  // False when the pads from an input are not a nonzero, even number of
  // s64 values, when any pad would read outside the input, or when the
  // constant input is not one element of the input's kind.
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uint32_t mMode = 0;
  bool mPadsFromInput = false;
  bool mConstantFromInput = false;
  uint32_t mConstantKind = 0;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerPad = cpu::KerPadT;
}
