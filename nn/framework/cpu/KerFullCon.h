// The FullyConnected kernel: each input row (the dims from `axis` on,
// flattened) times the input-major weight [numInputs][numOutputs], the
// products added in ascending input order after the bias (or 0).
#pragma once

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// The arithmetic, apart from the kernel so that it can be prepared and run
// on its own.
struct ImplRefCnnFullCon {
  int32_t numInputs = 0;
  int32_t numOutputs = 0;
  int32_t axis = 0;
  bool hasBias = false;
  CpuBufferTensor weight;
  CpuBufferTensor bias;

  // Float32 copies (or shared views) of the weight and, with the bias
  // flag, the bias.
  bool Prepare(int32_t inputs, int32_t outputs, int32_t flattenAxis, bool withBias, const CpuBufferTensor& weightIn,
               const CpuBufferTensor& biasIn, bool forceCopy);
  // Every check comes before the first write.
  bool Run(CpuBufferTensor& output, const CpuBufferTensor& input) const;
};

template <class T>
class KerFullConT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnFullCon mImpl;
  FusedActivation mActivation;
  bool mHasActivation = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerFullCon = cpu::KerFullConT<T>;
}
