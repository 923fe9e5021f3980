// The Softmax kernel: along one axis, the maximum is subtracted before beta
// scales the difference (a negative beta turns the differences positive),
// exp is taken in double and rounded, and the log form is the log of the
// normalised value. The running maxima and sums live in scratch buffers.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav::uref {

struct ImplRefCnnSoftmax {
  int32_t axis = 0;
  float beta = 0.0f;
  bool isLog = false;

  // False, before any write, unless both tensors are dense float32 of one
  // element count and rank 1..8, or when a scratch buffer is refused. The
  // output may share the input's memory.
  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, DnnCpuTempStorageManager& temp) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

template <class T>
class KerSoftmax : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnSoftmax mImpl;
};

}  // namespace drav::CpuRefB
