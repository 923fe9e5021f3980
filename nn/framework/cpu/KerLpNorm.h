// The LpNorm kernel: L1 (p = 1) or L2 normalisation along one axis, with no
// epsilon: a slice whose norm is not above 0 (all zeros, or NaN) gives zeros.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav::uref {

struct ImplRefCnnLpNorm {
  int32_t axis = -1;
  int32_t p = 2;

  // False before any write unless both tensors are dense float32 of one shape,
  // or when the accumulators' scratch buffer is refused.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, DnnCpuTempStorageManager& temp) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

template <class T>
class KerLpNorm : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnLpNorm mImpl;
};

}  // namespace drav::CpuRefB
