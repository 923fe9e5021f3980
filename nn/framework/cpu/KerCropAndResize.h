// The CropAndResize kernels: boxes cut out of a batch of images and each
// resampled to the crop size, nearest or bilinear, one class per layout
// family.
#pragma once

#include <memory>

#include "nn/framework/cpu/ImplRefCnnResize.h"
#include "nn/framework/runtime/Kernel.h"

namespace drav::cpu {

template <class T, int Family>
class KerCropAndResizeT : public DnnKernelBase {
 public:
  // False for a resize kind other than Nearest and Bilinear, or an input
  // count unlike what the crop-size switch asks for.
  bool Compile(const DnnModelOperandView& view, const DnnCompileOptions& options) override;
  bool Execute(DnnWorkspace& workspace) override;

 private:
  std::unique_ptr<uref::ImplRefCnnCropAndResize<Family>> mImpl;
  int32_t mResizeKind = 0;
  bool mDynamicHW = false;
  int32_t mCropH = 0;
  int32_t mCropW = 0;
  uint32_t mExtrapolationBits = 0;
};

}  // namespace drav::cpu

namespace drav::CpuRefNCS {
template <class T>
using KerCropAndResize = cpu::KerCropAndResizeT<T, 1>;
}
namespace drav::CpuRefNSC {
template <class T>
using KerCropAndResize = cpu::KerCropAndResizeT<T, 2>;
}
