/*
 * Aligns two shapes at their last dims by padding the shorter one with leading 1s, then merges
 * them dim by dim into the broadcast result.
 */
#include "nn/framework/ops/Broadcasting.h"

namespace drav {

bool PadFront(TensorShape& shape, int32_t newRank, int32_t fill) {
  const int32_t rank = shape.Dim();
  if (newRank < rank || newRank > MaxTensorDim) return false;
  if (newRank == rank) return true;
  const int32_t shift = newRank - rank;
  // Runs from the last dim down, so that no dim is overwritten before it has been moved.
  for (int32_t i = rank - 1; i >= 0; --i) shape.mDims[i + shift] = shape.mDims[i];
  for (int32_t i = 0; i < shift; ++i) shape.mDims[i] = fill;
  shape.mSize = newRank;
  return true;
}

bool BroadcastShapes(TensorShape& out, const TensorShape& a, const TensorShape& b) {
  const int32_t rank = a.Dim() > b.Dim() ? a.Dim() : b.Dim();
  if (rank > MaxTensorDim) return false;
  TensorShape x = a;
  TensorShape y = b;
  if (!PadFront(x, rank, 1) || !PadFront(y, rank, 1)) return false;
  out.mSize = rank;
  for (int32_t i = 0; i < rank; ++i) {
    const int32_t p = x.mDims[i];
    const int32_t q = y.mDims[i];
    // Example: [4, 1, 3] with [5, 1], padded to [1, 5, 1], gives [4, 5, 3].
    if (p == q || q == 1) {
      out.mDims[i] = p;
    } else if (p == 1) {
      out.mDims[i] = q;
    } else {
      return false;
    }
  }
  for (int32_t i = rank; i < MaxTensorDim; ++i) out.mDims[i] = 0;
  return true;
}

}  // namespace drav
