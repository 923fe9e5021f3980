// The LayerNorm kernel: each group of values over the axes [start, end)
// is normalised with a one-pass variance (sums of x and x^2 in float), then
// scaled by gamma and shifted by beta per position of the range when both
// are given. With values after the range the sums for every inner position
// are kept side by side in a scratch buffer.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav::uref {

struct ImplRefCnnLayerNorm {
  float eps = 0.0f;
  int32_t startAxis = 0;
  int32_t endAxis = 0;

  // Affine when gamma and beta are both allocated; each then needs exactly
  // the range's element count. False before any write on a failed check.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& gamma,
               const CpuBufferTensor& beta, DnnCpuTempStorageManager& temp) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

template <class T>
class KerLayerNorm : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnLayerNorm mImpl;
};

}  // namespace drav::CpuRefB
