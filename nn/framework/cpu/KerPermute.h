// The Permute kernel: the input's axes reordered (output axis j is input
// axis order[j]; no orders reverse every axis), by a 4-D strided copy up to
// rank 4 and PermuteND above, for elements of 1, 2, 4 or 8 bytes.
#pragma once

#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav::cpu {

// Copies src (inShape) into dst (outShape) with out axis j taken from in
// axis order[j]; both shapes and the order up to rank 4, raised to 4 with
// leading axes. False for ranks above 4, an order entry outside the rank,
// output dims that are not the reordered input dims, or another element
// size; an empty output is done with nothing copied.
bool Permute4D(void* dst, const void* src, TensorShape outShape, TensorShape inShape, TensorShape order,
               uint32_t elementSize);

struct ImplRefPermute {
  // The kept orders: count 0 reverses the axes.
  TensorShape orders;
  bool Run(CpuBufferTensor& out, const CpuBufferTensor& in) const;
};

class KerPermuteT : public DnnKernelBase {
 public:
  // False for an orders count above 8.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefPermute mImpl;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
using KerPermute = cpu::KerPermuteT;
}
