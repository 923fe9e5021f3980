// The ArgMaxMin operator's kernel: along one axis of an s8, s64 or fp32
// input, the index of the largest or smallest value as s64.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

struct ImplRefArgMaxMin {
  uint8_t isArgMax = 1;
  uint8_t keepDims = 1;
  uint8_t selectLastIndex = 0;
  int32_t axis = 0;

  // Ties go to the first index, or the last with selectLastIndex; a NaN
  // never replaces the best value (one in first place stays the best).
  // False for a rank-0 input, an axis below -rank, an empty axis, an output
  // that is not s64 or holds another count, or an input kind other than s8,
  // s64 and fp32.
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& in) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

class KerArgMaxMin : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefArgMaxMin mImpl;
};

}  // namespace drav::CpuRefB
