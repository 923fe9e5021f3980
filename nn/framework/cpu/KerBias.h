// The Bias kernel: out[(o * c + j) * inner + i] = bias[j] + in[same], the
// vector from weight 0 or from a second input; and the broadcast range it
// shares with Scale.
#pragma once

#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

// The dims [start, end) a vector of `vector`'s shape runs along in `input`:
// numAxes of them from (axis + rank) mod rank (-1: to the end), or the
// vector's own rank when it is an input; a one-element vector spans
// nothing. False when the range leaves the input, or when the vector's
// element count is not the product of the spanned dims.
bool CalcAffineRange(const TensorShape& input, const TensorShape& vector, int32_t axis, int32_t numAxes,
                     bool vectorIsInput, int64_t& outer, int64_t& c, int64_t& inner);

struct ImplRefCnnBias {
  int32_t axis = 0;
  int32_t numAxes = 0;
  bool biasIsInput = false;

  bool Execute(CpuBufferTensor& output, const CpuBufferTensor& input, const CpuBufferTensor& bias) const;
};

template <class T>
class KerBiasT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  ImplRefCnnBias mImpl;
  CpuBufferTensor mBias;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerBias = cpu::KerBiasT<T>;
}
