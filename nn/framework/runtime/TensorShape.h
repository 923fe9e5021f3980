// Tensor shapes (at most 8 dimensions) and element strides, with the dense
// row-major strides and element counts derived from them.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace drav {

inline constexpr int32_t MaxTensorDim = 8;

struct TensorShape {
  static constexpr int32_t MaxSize = MaxTensorDim;

  TensorShape() = default;
  // A literal shape; more than 8 dims is a failed check.
  TensorShape(std::initializer_list<int32_t> dims);

  // The rank.
  int32_t Dim() const { return mSize; }
  // Dim i; an index outside the rank is a failed check.
  int32_t& operator[](int32_t i);
  int32_t operator[](int32_t i) const;

  // The product of the dims from `startIdx` to the last, 1 when there are
  // none. A negative start or a rank above 8 is a failed check. The product
  // is not checked for overflow (it wraps).
  int32_t Count(int32_t startIdx = 0) const;

  // Rank and dims from an array: false for a count above 8 (or below 0), or
  // no array for a positive count.
  bool Set(int32_t count, const int32_t* dims);
  // Rank 4.
  void Set(int32_t n, int32_t c, int32_t h, int32_t w);

  // Equal ranks and equal dims within them.
  bool operator==(const TensorShape& other) const;

  int32_t mSize = 0;
  int32_t mDims[MaxTensorDim] = {};
};

// Element strides, one per axis; an index outside 0..7 is a failed check.
struct TensorStrides {
  int32_t& operator[](int32_t i);
  int32_t operator[](int32_t i) const;
  bool operator==(const TensorStrides& other) const;

  int32_t mStrides[MaxTensorDim] = {};
};

// Dense row-major strides (the last 1, each earlier one the product of the
// later dims): true for rank 0 (nothing written); false for a rank above 8,
// a negative dim or a product past 2^31 - 1 (strides already written stay).
bool CalcDenseStrides(TensorStrides& strides, const TensorShape& shape);
// Whether every stride is the dense one; a rank above 8 is a failed check.
bool IsDenseStrides(const TensorStrides& strides, const TensorShape& shape);
// The product of the dims (1 for rank 0): false for a dim of 0 or below, a
// product past 2^31 - 1, or no dims for a positive rank.
bool CalcElementCount(int32_t& count, int32_t rank, const int32_t* dims);

}  // namespace drav
