/*
 * Holds shapes and strides in fixed arrays of eight and derives dense strides and element counts
 * from them. A bad index is a failed check, while the functions that take a whole shape from an
 * array or compute from one mostly report bad input by returning false. Their products are formed
 * in 64 bits and held against the signed 32-bit limit; Count alone wraps.
 */
#include "nn/framework/runtime/TensorShape.h"

#include <limits>

#include "nn/framework/runtime/Check.h"

namespace drav {

namespace {
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
}  // namespace

TensorShape::TensorShape(std::initializer_list<int32_t> dims) {
  DRAV_CHECK(dims.size() <= static_cast<size_t>(MaxSize));
  for (int32_t d : dims) mDims[mSize++] = d;
}

int32_t& TensorShape::operator[](int32_t i) {
  DRAV_CHECK(i >= 0 && i < mSize && i < MaxSize);
  return mDims[i];
}

int32_t TensorShape::operator[](int32_t i) const {
  DRAV_CHECK(i >= 0 && i < mSize && i < MaxSize);
  return mDims[i];
}

int32_t TensorShape::Count(int32_t startIdx) const {
  DRAV_CHECK(startIdx >= 0 && mSize <= MaxSize);
  uint32_t product = 1;
  // Unsigned arithmetic makes the wrap well defined: dims 65536 and 65536 give 0.
  for (int32_t i = startIdx; i < mSize; ++i) product *= static_cast<uint32_t>(mDims[i]);
  return static_cast<int32_t>(product);
}

bool TensorShape::Set(int32_t count, const int32_t* dims) {
  // Both tests come before the first write, so a false return leaves the old shape whole.
  if (count < 0 || count > MaxSize) return false;
  if (count > 0 && dims == nullptr) return false;
  mSize = count;
  for (int32_t i = 0; i < count; ++i) mDims[i] = dims[i];
  return true;
}

void TensorShape::Set(int32_t n, int32_t c, int32_t h, int32_t w) {
  mSize = 4;
  mDims[0] = n;
  mDims[1] = c;
  mDims[2] = h;
  mDims[3] = w;
}

bool TensorShape::operator==(const TensorShape& other) const {
  if (mSize != other.mSize) return false;
  // Slots past the rank may still hold dims of an earlier, longer shape and are not compared.
  for (int32_t i = 0; i < mSize && i < MaxSize; ++i) {
    if (mDims[i] != other.mDims[i]) return false;
  }
  return true;
}

int32_t& TensorStrides::operator[](int32_t i) {
  DRAV_CHECK(i >= 0 && i < MaxTensorDim);
  return mStrides[i];
}

int32_t TensorStrides::operator[](int32_t i) const {
  DRAV_CHECK(i >= 0 && i < MaxTensorDim);
  return mStrides[i];
}

bool TensorStrides::operator==(const TensorStrides& other) const {
  for (int32_t i = 0; i < MaxTensorDim; ++i) {
    if (mStrides[i] != other.mStrides[i]) return false;
  }
  return true;
}

bool CalcDenseStrides(TensorStrides& strides, const TensorShape& shape) {
  if (shape.mSize < 0 || shape.mSize > MaxTensorDim) return false;
  int64_t product = 1;
  for (int32_t i = shape.mSize - 1; i >= 0; --i) {
    // For dims 2, 3, 4 this writes 1, 4, 12 from the last axis back. The first dim still enters
    // the product, so the whole element count must fit as well.
    strides.mStrides[i] = static_cast<int32_t>(product);
    const int32_t dim = shape.mDims[i];
    if (dim < 0) return false;
    product *= dim;
    if (product > kMaxCount) return false;
  }
  return true;
}

bool IsDenseStrides(const TensorStrides& strides, const TensorShape& shape) {
  const int32_t startDim = 0;
  const int32_t endDim = shape.mSize;
  DRAV_CHECK(startDim >= 0 && endDim >= startDim && endDim <= MaxTensorDim);
  // A tensor of no elements has no element out of place, whatever strides
  // it was left with (an empty operand is bound to no storage).
  for (int32_t i = startDim; i < endDim; ++i) {
    if (shape.mDims[i] == 0) return true;
  }
  int64_t product = 1;
  // An axis of length 1 gets no exception: for dims 1, 3 the first stride must be 3.
  for (int32_t i = endDim - 1; i >= startDim; --i) {
    if (strides.mStrides[i] != product) return false;
    product *= shape.mDims[i];
    // Past 32 bits no stride can match any more; stop before the product grows further.
    if (product > kMaxCount || product < -kMaxCount) product = kMaxCount + 1;
  }
  return true;
}

bool CalcElementCount(int32_t& count, int32_t rank, const int32_t* dims) {
  if (rank < 0) return false;
  if (rank > 0 && dims == nullptr) return false;
  int64_t product = 1;
  for (int32_t i = 0; i < rank; ++i) {
    // Unlike in CalcDenseStrides, a dim of 0 fails here. The count is written only on success.
    if (dims[i] <= 0) return false;
    product *= dims[i];
    if (product > kMaxCount) return false;
  }
  count = static_cast<int32_t>(product);
  return true;
}

}  // namespace drav
