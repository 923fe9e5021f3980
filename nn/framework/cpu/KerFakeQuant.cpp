/*
 * Runs fp32 data through a low-bit integer range and back, so the output stays fp32 but carries
 * the quantization error. Compile binds the scales and zero points and rejects an unusable bit
 * depth early. Execute passes them to the implementation struct, which checks kinds and counts,
 * derives the integer bounds and calls the per-tensor or per-axis routine.
 */
#include "nn/framework/cpu/KerFakeQuant.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/WeightQuantization.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::uref {

bool IsFakeQuantBitDepthUsable(int32_t bitDepth) {
  // The cast lets one comparison cover both ends: -1 turns into 4294967295 and fails like 9 does.
  if (static_cast<uint32_t>(bitDepth) > 8) {
    DRAV_LOG(Error) << "Illegal parameter: Quantize bitDepth MUST in [0, 8]";
    return false;
  }
  // Bit depth 0 would take its bounds from a shift by -1.
  if (bitDepth == 0) {
    DRAV_LOG(Error) << "Illegal parameter: Quantize bitDepth 0 has no integer range";
    return false;
  }
  return true;
}

namespace fakequant_detail {

bool ready(const CpuBufferTensor& t, StorageDataKind kind) {
  return t.IsAllocated() && t.mDataKind == kind && t.IsFullyPacked();
}

}  // namespace fakequant_detail

bool ImplRefCnnFakeQuant::Execute(CpuBufferTensor& out, const CpuBufferTensor& in, const CpuBufferTensor& scales,
                                  const CpuBufferTensor& zeroPoints) const {
  using namespace fakequant_detail;
  const int32_t k = numScaleAndZeroPoints;
  if (!ready(out, StorageDataKind::Fp32) || !ready(in, StorageDataKind::Fp32) ||
      !ready(scales, StorageDataKind::Fp32) || !ready(zeroPoints, StorageDataKind::S8)) {
    return false;
  }
  // Input and output are compared by element count alone, so their shapes may differ; the axis is
  // resolved on the input's shape.
  if (in.mShape.Count() != out.mShape.Count() || scales.mShape.Count() != k || zeroPoints.mShape.Count() != k) {
    return false;
  }
  if (!IsFakeQuantBitDepthUsable(bitDepth)) return false;
  const QuantRange range = GetQuantRange(static_cast<uint32_t>(bitDepth), fullRange != 0);
  const auto* x = reinterpret_cast<const float*>(in.Data());
  auto* y = reinterpret_cast<float*>(out.Data());
  const auto* s = reinterpret_cast<const float*>(scales.Data());
  const auto* z = reinterpret_cast<const int8_t*>(zeroPoints.Data());
  const auto n = static_cast<size_t>(in.mShape.Count());
  // A single scale is handled before rank and axis are looked at, so a rank 0 input works here and
  // the axis value has no effect.
  if (k == 1) return FakeQuantizePerTensor(y, x, n, s[0], z[0], range.qmin, range.qmax);
  const int32_t rank = in.mShape.Dim();
  if (rank == 0) return false;
  // Negative axes count from the end: with rank 4, -1 becomes 3. For -5 the remainder is -1, which
  // the next check refuses.
  const int32_t a = (axis + rank) % rank;
  // An axis below -rank names no dim.
  if (a < 0) return false;
  // The shape is reduced to outer x k x inner around the axis. For [2, 3, 4, 5] and axis 1 that is
  // outer 2, k 3 and inner 20, with one scale and zero point for each of the 3 channels.
  size_t outer = 1;
  size_t inner = 1;
  for (int32_t i = 0; i < a; ++i) outer *= static_cast<size_t>(in.mShape[i]);
  for (int32_t i = a + 1; i < rank; ++i) inner *= static_cast<size_t>(in.mShape[i]);
  if (in.mShape[a] != k) return false;
  return FakeQuantizePerAxis(y, x, outer, static_cast<size_t>(k), inner, s, z, range.qmin, range.qmax);
}

}  // namespace drav::uref

namespace drav::cpu {

template <class T>
bool KerFakeQuantT<T>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  // Weight 0 holds the scales and weight 1 the zero points. Both stay in members because each
  // Execute reads them again.
  if (!GetWeightView(mScales, 0) || !GetWeightView(mZeroPoints, 1)) return false;
  const FakeQuantizeParams& p = mpOperator->params.fakeQuantize;
  // The implementation struct repeats this check, as it can also be run without the kernel; here
  // it makes a bad depth fail before any data is processed.
  if (!uref::IsFakeQuantBitDepthUsable(static_cast<int32_t>(p.bitDepth))) return false;
  mImpl.bitDepth = static_cast<int32_t>(p.bitDepth);
  mImpl.fullRange = static_cast<int32_t>(p.fullRange);
  mImpl.axis = p.axis;
  mImpl.numScaleAndZeroPoints = p.numScaleAndZeroPoints;
  return true;
}

template <class T>
bool KerFakeQuantT<T>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  return mImpl.Execute(out, in, mScales, mZeroPoints);
}

template class KerFakeQuantT<float>;

}  // namespace drav::cpu
