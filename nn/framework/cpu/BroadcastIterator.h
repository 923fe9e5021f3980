// Walks a destination shape in row-major order (last axis fastest) and
// keeps the element offset of the current position in the destination and
// in each of its sources. A source's stride is 0 on every axis where its
// dim is 1, so one element serves the whole axis. Two sources serve the
// Binary loops, three the Where kernel.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav::cpu {

template <int Sources>
class BroadcastIterator {
 public:
  // Every shape must have rank `dim` (a failed check otherwise). The
  // destination shape and strides are referenced, not copied. The iterator
  // starts unarmed: Begin arms it.
  BroadcastIterator(int32_t dim, const TensorShape& dstShape, const TensorStrides& dstStrides,
                    const TensorShape* const srcShapes[Sources], const TensorStrides* const srcStrides[Sources])
      : mDim(dim), mDstShape(dstShape), mDstStrides(dstStrides) {
    DRAV_CHECK(dstShape.Dim() == dim);
    for (int k = 0; k < Sources; ++k) DRAV_CHECK(srcShapes[k]->Dim() == dim);
    for (int32_t a = 0; a < MaxTensorDim; ++a) {
      for (int k = 0; k < Sources; ++k) mSrcStrides[k][a] = (*srcStrides[k])[a];
    }
    for (int32_t a = 0; a < dim; ++a) {
      for (int k = 0; k < Sources; ++k) {
        if ((*srcShapes[k])[a] == 1) mSrcStrides[k][a] = 0;
      }
    }
  }

  // Arms the walk at the first element with every index 0; false when the
  // destination holds no element.
  bool Begin(int32_t& dstIndex, int32_t srcIndex[Sources]) {
    dstIndex = 0;
    for (int k = 0; k < Sources; ++k) srcIndex[k] = 0;
    mCurAxis = mDim - 1;
    return mDstShape.Count() > 0;
  }

  // Advances by one element; false, with the indices left alone, once
  // every element was visited (or before Begin).
  bool Next(int32_t& dstIndex, int32_t srcIndex[Sources]) {
    if (mCurAxis < 0 || mCurAxis >= mDim) return false;
    int32_t a = mDim - 1;
    for (; a >= 0; --a) {
      if (++mCounters[a] < mDstShape[a]) {
        const int32_t dst = mDstOffsets[a] + mDstStrides[a];
        int32_t src[Sources];
        for (int k = 0; k < Sources; ++k) src[k] = mSrcOffsets[k][a] + mSrcStrides[k][a];
        for (int32_t b = a; b < mDim; ++b) {
          mDstOffsets[b] = dst;
          for (int k = 0; k < Sources; ++k) mSrcOffsets[k][b] = src[k];
        }
        break;
      }
      mCounters[a] = 0;
    }
    mCurAxis = a < 0 ? -1 : mDim - 1;
    if (mCurAxis < 0) return false;
    dstIndex = mDstOffsets[mDim - 1];
    for (int k = 0; k < Sources; ++k) srcIndex[k] = mSrcOffsets[k][mDim - 1];
    return true;
  }

 private:
  int32_t mDim;
  int32_t mCurAxis = -1;
  const TensorShape& mDstShape;
  const TensorStrides& mDstStrides;
  int32_t mSrcStrides[Sources][MaxTensorDim] = {};
  int32_t mCounters[MaxTensorDim] = {};
  int32_t mDstOffsets[MaxTensorDim] = {};
  int32_t mSrcOffsets[Sources][MaxTensorDim] = {};
};

}  // namespace drav::cpu
