// The Tile and Expand kernels: every output element copied from the input
// position it repeats (Tile: index modulo the input dim) or broadcasts
// from (Expand: dims of 1 stretched), for elements of 1, 2, 4 or 8 bytes.
// The output's shape, set by shape inference, carries the repeats or the
// target shape; input 1, when present, is not read.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// False for ranks or kinds that differ, an input dim of 0 or an output dim
// it does not divide.
bool ImplRefTile(CpuBufferTensor& out, const CpuBufferTensor& in);
// False unless every input dim (raised to the output's rank with leading
// 1s) equals the output's or is 1; an empty output of rank up to 4 is
// done with nothing written, one of a higher rank fails.
bool ImplRefExpand(CpuBufferTensor& out, const CpuBufferTensor& in);

template <bool IsExpand>
class KerTileT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerTile = cpu::KerTileT<false>;
using KerExpand = cpu::KerTileT<true>;
}  // namespace drav::CpuRefB
