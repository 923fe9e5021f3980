// The DepthToSpace kernel for channels-last tensors: each pixel's channels
// spread over a blockSize x blockSize block of output pixels, the block
// offset taken from the channel index first (DCR) or last (CRD).
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// out [N, H*bs, W*bs, C] from in [N, H, W, C*bs*bs]; kind 0 is DCR, any
// other CRD. False, with nothing written, for shapes that do not match
// that way, kinds that differ or an element size other than 1, 2 and 4.
bool ImplRefDepthToSpaceNSC(int32_t blockSize, uint32_t kind, CpuBufferTensor& out, const CpuBufferTensor& in);

class KerDepthToSpaceT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  int32_t mBlockSize = 0;
  uint32_t mKind = 0;
};

}  // namespace drav::cpu

namespace drav::CpuRefNSC {
using KerDepthToSpace = cpu::KerDepthToSpaceT;
}
