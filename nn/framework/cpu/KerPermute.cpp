/*
 * Copies a tensor element by element into a new axis order. Compile stores the order, Execute
 * deals with empty outputs, and ImplRefPermute::Run settles the order for the actual rank and
 * chooses the copy routine. Ranks up to 4 go to Permute4D, which pads the shapes to four axes so
 * that one loop nest serves them all; higher ranks go to PermuteND. The rank is known only at run
 * time, so that is where the order is checked against it.
 */
#include "nn/framework/cpu/KerPermute.h"

#include <cstring>

#include "nn/framework/cpu/IndexCopy.h"
#include "nn/framework/cpu/PermuteND.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

namespace {

// `shape` raised to rank 4 with leading axes of 1.
bool raiseTo4(TensorShape& shape) {
  // Shape [3, 5] becomes [1, 1, 3, 5]. The caller's shape is replaced only on success.
  const int32_t r = shape.Dim();
  if (r < 0 || r > 4) return false;
  TensorShape raised;
  raised.mSize = 4;
  for (int32_t i = 0; i < 4; ++i) raised[i] = i < 4 - r ? 1 : shape[i - (4 - r)];
  shape = raised;
  return true;
}

}  // namespace

bool Permute4D(void* dst, const void* src, TensorShape outShape, TensorShape inShape, TensorShape order,
               uint32_t elementSize) {
  // The rank is read before raiseTo4 overwrites inShape, because the order still refers to the
  // original axes.
  const int32_t k = inShape.Dim();
  if (!raiseTo4(outShape) || !raiseTo4(inShape)) return false;
  if (order.Dim() > 4 || order.Dim() != k) return false;
  // The added leading axes stay in place; the given entries move past them.
  TensorShape raised;
  raised.mSize = 4;
  for (int32_t i = 0; i < 4 - k; ++i) raised[i] = i;
  // For rank 2, order [1, 0] becomes [0, 1, 3, 2]: each entry shifts by the two axes added in
  // front.
  for (int32_t i = 0; i < k; ++i) {
    if (order[i] < 0 || order[i] >= k) return false;
    raised[4 - k + i] = order[i] + 4 - k;
  }
  // The walk goes by the output's dims: they must be the reordered input's.
  for (int32_t j = 0; j < 4; ++j) {
    if (outShape[j] != inShape[raised[j]]) return false;
  }
  // An empty output returns before the element size is examined, so any size passes then.
  if (outShape.Count() == 0) return true;
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) return false;
  int64_t is[4], os[4];
  int64_t inStride = elementSize, outStride = elementSize;
  // Strides are in bytes and assume densely packed rows, built from the last axis outwards.
  for (int32_t i = 3; i >= 0; --i) {
    is[i] = inStride;
    os[i] = outStride;
    inStride *= inShape[i];
    outStride *= outShape[i];
  }
  const auto* from = static_cast<const uint8_t*>(src);
  auto* to = static_cast<uint8_t*>(dst);
  for (int64_t i0 = 0; i0 < outShape[0]; ++i0)
    for (int64_t i1 = 0; i1 < outShape[1]; ++i1)
      for (int64_t i2 = 0; i2 < outShape[2]; ++i2)
        for (int64_t i3 = 0; i3 < outShape[3]; ++i3) {
          // The output index along axis j steps through the input by the stride of axis raised[j].
          // With 4-byte elements, input [2, 3] and order [1, 0], output element (2, 0) reads byte
          // 2 * 4 = 8, input element (0, 2), and is written at byte 2 * 8 = 16.
          const int64_t s = i0 * is[raised[0]] + i1 * is[raised[1]] + i2 * is[raised[2]] + i3 * is[raised[3]];
          std::memcpy(to + i0 * os[0] + i1 * os[1] + i2 * os[2] + i3 * elementSize, from + s, elementSize);
        }
  return true;
}

bool ImplRefPermute::Run(CpuBufferTensor& out, const CpuBufferTensor& in) const {
  if (!IsDenseData(in) || !IsDenseData(out) || in.mDataKind != out.mDataKind) return false;
  const int32_t r = in.mShape.Dim();
  if (out.mShape.Dim() != r) return false;
  // The reversal is filled into a local copy, [2, 1, 0] for rank 3, so the stored empty order
  // still fits a later run of another rank.
  TensorShape order = orders;
  if (order.Dim() == 0) {
    order.mSize = r;
    for (int32_t i = 0; i < r; ++i) order[i] = r - 1 - i;
  }
  if (order.Dim() != r) return false;
  const uint32_t elementSize = StoredElementSize(out.mDataKind);
  if (r <= 4) return Permute4D(out.Data(), in.Data(), out.mShape, in.mShape, order, elementSize);
  int32_t dims[MaxTensorDim] = {};
  int64_t strides[MaxTensorDim] = {};
  for (int32_t i = 0; i < r; ++i) {
    dims[i] = in.mShape[i];
    strides[i] = in.mStrides[i];
  }
  // PermuteND writes the reordered input densely: the output must be it.
  for (int32_t j = 0; j < r; ++j) {
    if (order[j] < 0 || order[j] >= r || out.mShape[j] != dims[order[j]]) return false;
  }
  switch (elementSize) {
    case 1: return PermuteND<1>(out.Data(), in.Data(), r, dims, strides, order.mDims);
    case 2: return PermuteND<2>(out.Data(), in.Data(), r, dims, strides, order.mDims);
    case 4: return PermuteND<4>(out.Data(), in.Data(), r, dims, strides, order.mDims);
    case 8: return PermuteND<8>(out.Data(), in.Data(), r, dims, strides, order.mDims);
    default: return false;
  }
}

bool KerPermuteT::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  const DimArray& orders = mpOperator->params.permute.orders;
  // The count is checked before the loop, which would otherwise read past the stored values.
  if (orders.count > DimArray::Capacity) return false;
  mImpl.orders = TensorShape();
  mImpl.orders.mSize = static_cast<int32_t>(orders.count);
  for (uint32_t i = 0; i < orders.count; ++i) mImpl.orders[static_cast<int32_t>(i)] = orders.values[i];
  return true;
}

bool KerPermuteT::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  // An empty output is done here, before the packing check and before any comparison of shapes or
  // kinds.
  if (out.mShape.Count() == 0) return true;
  DRAV_CHECK(out.IsFullyPacked());
  return mImpl.Run(out, in);
}

}  // namespace drav::cpu
