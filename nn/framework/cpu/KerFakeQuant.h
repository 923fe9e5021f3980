// The FakeQuantize operator's kernel: every fp32 element quantized with its
// scale and zero point (per tensor, or per channel of one axis), clamped to
// the bit depth's range and dequantized. Rounding is to nearest with ties
// to even whatever mode the caller runs in; the caller's mode is put back.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Kernel.h"

namespace drav::uref {

// A bit depth in 1..8; otherwise its ERROR line and false (0 passes the
// record check but has no range to clamp to).
bool IsFakeQuantBitDepthUsable(int32_t bitDepth);

struct ImplRefCnnFakeQuant {
  int32_t bitDepth = 0;
  int32_t fullRange = 0;
  int32_t axis = 0;
  int32_t numScaleAndZeroPoints = 0;

  // scales fp32 and zeroPoints s8, numScaleAndZeroPoints of each; input and
  // output fp32 of one element count. False on a failed check, a bit depth
  // outside 1..8 (with its ERROR line) or a scale too small to divide by
  // (with the quantization routine's ERROR line).
  bool Execute(CpuBufferTensor& out, const CpuBufferTensor& in, const CpuBufferTensor& scales,
               const CpuBufferTensor& zeroPoints) const;
};

}  // namespace drav::uref

namespace drav::cpu {

template <class T>
class KerFakeQuantT : public DnnKernelBase {
 public:
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  uref::ImplRefCnnFakeQuant mImpl;
  CpuBufferTensor mScales;
  CpuBufferTensor mZeroPoints;
};

}  // namespace drav::cpu

namespace drav::CpuRefB {
template <class T>
using KerFakeQuant = cpu::KerFakeQuantT<T>;
}
