// The Reduce operator's kernel: one of ten reductions over a set of axes of
// an s64 or fp32 tensor, one pass per axis in ascending order through two
// scratch buffers. SumSquare squares only in its first pass and LogSum takes
// its log only after the last, so that several axes give the same result as
// one reduction over all of them.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/StorageManager.h"

namespace drav::uref {

struct ImplRefReduce {
  int32_t reduceKind = 0;
  DimArray axes{0, {}};
  uint8_t keepDims = 0;
  uint8_t noopWithEmptyAxes = 0;

  // out = the reduction of in: both allocated, dense, of one data kind, in
  // with at least one element, out with the reduced element count. An empty
  // axis set reduces everything, except a Sum with noopWithEmptyAxes, which
  // copies. False on any failed check (a later pass may leave out partly
  // written).
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& in, DnnCpuTempStorageManager& temp) const;
};

}  // namespace drav::uref

namespace drav::CpuRefB {

class KerReduce : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefReduce mImpl;
};

}  // namespace drav::CpuRefB
