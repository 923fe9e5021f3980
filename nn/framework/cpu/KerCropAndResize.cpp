/*
 * Compile picks a nearest or bilinear sampler from the operator record and keeps the crop size and
 * extrapolation bits; Execute hands them, with the image, box and index tensors, to
 * CropAndResizeRef. Compile has to succeed first, because Execute returns false while no sampler
 * is held. The layout is fixed by the template argument, 1 for channels first and 2 for channels
 * last.
 */
#include "nn/framework/cpu/KerCropAndResize.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

template <class T, int Family>
bool KerCropAndResizeT<T, Family>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  const DnnOperator& op = *mpOperator;
  DRAV_KERNEL_EXPECT_OPERANDS(op.outputs.size() == 1);
  const CropAndResizeParams& p = op.params.cropAndResize;
  // The record's first option is the crop-size switch, its second the
  // extrapolation value's bits.
  const bool dynamic = p.cropResizeOption1 != 0;
  if (op.inputs.size() != (dynamic ? 4u : 3u)) return false;
  // Dropping the old sampler first means that a recompile with an unknown resize kind leaves none
  // behind, so Execute fails rather than running on stale settings.
  mImpl.reset();
  if (p.resizeKind == static_cast<uint32_t>(ResizeKind::Nearest)) {
    mImpl = std::make_unique<uref::ImplRefCnnCropAndResizeNearestT<Family, T>>();
  } else if (p.resizeKind == static_cast<uint32_t>(ResizeKind::Bilinear)) {
    mImpl = std::make_unique<uref::ImplRefCnnCropAndResizeBilinearT<Family, T>>();
  } else {
    return false;
  }
  mResizeKind = static_cast<int32_t>(p.resizeKind);
  mDynamicHW = dynamic;
  mCropH = p.cropH;
  mCropW = p.cropW;
  mExtrapolationBits = p.cropResizeOption2;
  return true;
}

template <class T, int Family>
bool KerCropAndResizeT<T, Family>::Execute(DnnWorkspace& workspace) {
  DRAV_CHECK(mpOperator);
  const DnnOperator& op = *mpOperator;
  const CpuBufferTensor& images = workspace.GetRWTensor(op.inputs[0]);
  const CpuBufferTensor& boxes = workspace.GetRWTensor(op.inputs[1]);
  const CpuBufferTensor& indices = workspace.GetRWTensor(op.inputs[2]);
  CpuBufferTensor& out = workspace.GetRWTensor(op.outputs[0]);
  if (mImpl == nullptr) return false;
  return uref::CropAndResizeRef<Family>(out, images, boxes, indices, mCropH, mCropW, mExtrapolationBits, mDynamicHW,
                                        *mImpl);
}

// The member bodies live in this source file, so a further element type or family needs its own
// line here to link.
template class KerCropAndResizeT<float, 1>;
template class KerCropAndResizeT<float, 2>;

}  // namespace drav::cpu
