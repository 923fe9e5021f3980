// The Gather kernel: slices of the data copied along an axis at s32 or s64
// indices (negative ones counted from the end), for any element size.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// False before anything is written when an index lies outside [-d, d) of
// the gathered dim d, when the output's element count differs from what
// the indices call for, or for tensors that are not dense and of one kind.
bool ImplRefGather(int32_t axis, CpuBufferTensor& out, const CpuBufferTensor& data, const CpuBufferTensor& indices);

class KerGatherT : public DnnKernelBase {
 public:
  // Static indices: a view of weight 0 taken here.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  bool indicesFromInput() const;

  int32_t mAxis = 0;
  CpuBufferTensor mIndices;
  bool mHasIndices = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerGather = cpu::KerGatherT;
}
