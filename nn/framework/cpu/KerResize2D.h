// The Resize2D kernels: every image resized to the output's height and
// width (the output tensor decides the size), nearest or bilinear, one
// class per layout family.
#pragma once

#include <memory>

#include "nn/framework/cpu/ImplRefCnnResize.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <class T, int Family>
class KerResize2DT : public DnnKernelBase {
 public:
  // False for a resize kind other than Nearest and Bilinear.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  std::unique_ptr<uref::ImplRefCnnResize2D<Family>> mImpl;
  int32_t mResizeKind = 0;
  bool mAlignCorners = false;
  bool mHalfPixelCenters = false;
};

}  // namespace drav::cpu

namespace drav::CpuRefNCS {
template <class T>
using KerResize2D = cpu::KerResize2DT<T, 1>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerResize2D = cpu::KerResize2DT<T, 2>;
}
