// The ScatterND kernel: the data copied to the output, then slices of it
// replaced by the updates at s64 index tuples (a later tuple wins).
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// False before anything is written when an index component lies outside
// [0, dim) of its data axis (negative ones are not wrapped), when the
// updates do not hold one data slice per tuple, or when the output does
// not have the data's element count.
bool ImplRefScatterND(CpuBufferTensor& out, const CpuBufferTensor& data, const CpuBufferTensor& indices,
                      const CpuBufferTensor& updates);

class KerScatterNDT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerScatterND = cpu::KerScatterNDT;
}
