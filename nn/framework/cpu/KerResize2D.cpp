/*
 * Picks a nearest or bilinear implementation once, in Compile, and runs it through the common
 * Resize2DRef routine in Execute. The two share the chosen object and the two coordinate switches,
 * so Execute needs no branch on the resize kind.
 */
#include "nn/framework/cpu/KerResize2D.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

template <class T, int Family>
bool KerResize2DT<T, Family>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  const DnnOperator& op = *mpOperator;
  DRAV_KERNEL_EXPECT_OPERANDS(op.inputs.size() >= 1 && op.inputs.size() <= 2 && op.outputs.size() == 1);
  // Dropping the old implementation first means that a second Compile with an unsupported kind
  // leaves none behind, and Execute then returns false instead of resizing with the earlier kind.
  mImpl.reset();
  const Resize2DParams& p = op.params.resize2D;
  if (p.resizeKind == static_cast<uint32_t>(ResizeKind::Nearest)) {
    mImpl = std::make_unique<uref::ImplRefCnnNearestResize2DT<Family, T>>();
  } else if (p.resizeKind == static_cast<uint32_t>(ResizeKind::Bilinear)) {
    mImpl = std::make_unique<uref::ImplRefCnnBilinearResize2DT<Family, T>>();
  } else {
    return false;
  }
  mResizeKind = static_cast<int32_t>(p.resizeKind);
  mAlignCorners = p.alignCorners != 0;
  // The record's option field is the half-pixel-centres switch.
  mHalfPixelCenters = p.resizeOption != 0;
  return true;
}

template <class T, int Family>
bool KerResize2DT<T, Family>::Execute(DnnWorkspace& workspace) {
  DRAV_CHECK(mpOperator);
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  if (mImpl == nullptr) return false;
  return uref::Resize2DRef<Family>(out, in, mAlignCorners, mHalfPixelCenters, *mImpl);
}

// The template bodies are in this source file, so other sources can link only against the
// instantiations listed here.
template class KerResize2DT<float, 1>;
template class KerResize2DT<float, 2>;

}  // namespace drav::cpu
