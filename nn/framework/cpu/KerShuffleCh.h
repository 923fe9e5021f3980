// The ShuffleChannel kernels: the channels seen as a groups x (C / groups)
// grid, transposed (output channel k * G + j is input channel j * K + k);
// one class for channels first, one for channels last.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// Channels at axis 1 (whole planes moved, any element size) or at the last
// axis (single elements of 1, 2 or 4 bytes). False, with nothing written,
// for a rank below 3, an output shape or kind unlike the input's, or a
// channel count the groups do not divide.
bool ImplRefShuffleChannel(int32_t groups, CpuBufferTensor& out, const CpuBufferTensor& in, bool channelsLast);

template <bool ChannelsLast>
class KerShuffleChT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  int32_t mGroups = 1;
};

}  // namespace drav::cpu

namespace drav::CpuRefNCS {
using KerShuffleCh = cpu::KerShuffleChT<false>;
}
namespace drav::CpuRefNSC {
using KerShuffleCh = cpu::KerShuffleChT<true>;
}
