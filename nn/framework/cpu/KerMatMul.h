// The MatMul kernel: A [batchA..., M, K] times B [batchB..., K, N], each
// operand from an input or a weight. Output batch b takes the matrices its
// batch index broadcasts to in each operand; every product is added in
// ascending k order.
#pragma once

#include "nn/framework/cpu/FusedActivation.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// output = A x B, with every check before the first write.
bool ImplRefMatMul(CpuBufferTensor& output, const CpuBufferTensor& a, const CpuBufferTensor& b);

template <class T>
class KerMatMulT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  CpuBufferTensor mA;  // when A is a weight
  CpuBufferTensor mB;  // when B is a weight
  FusedActivation mActivation;
  bool mHasActivation = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerMatMul = cpu::KerMatMulT<T>;
}
