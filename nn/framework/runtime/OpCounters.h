// What an operator costs: seven signed 64-bit counters, filled by the shape
// rules and summed over a model.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/TensorShape.h"

namespace drav {

struct DnnOperator;
struct DnnRWOperand;
struct DnnROOperand;

// a * b for counts of 0 or more, staying at the largest value past 64 bits.
inline int64_t MulSaturated(int64_t a, int64_t b) {
  int64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

// The element count of a shape for the costs: dims below 1 count as 1, and
// a product past 64 bits stays at the largest value.
inline int64_t ElementCountSaturated(const TensorShape& shape) {
  int64_t count = 1;
  for (int32_t i = 0; i < shape.mSize && i < TensorShape::MaxSize; ++i) {
    count = MulSaturated(count, shape.mDims[i] > 0 ? shape.mDims[i] : 1);
  }
  return count;
}

struct DnnOpCounters {
  int64_t numMacc = 0;   // multiply-accumulates
  int64_t numComp = 0;   // comparisons
  int64_t numAdd = 0;    // additions
  int64_t numDiv = 0;    // divisions
  int64_t numMul = 0;    // multiplications
  int64_t numTrans = 0;  // transcendental operations
  int64_t numBytes = 0;  // bytes touched

  bool operator==(const DnnOpCounters& other) const = default;

  // Adds each counter of `other` times `count`. Every counter of `other`
  // must be 0 or more (a failed check otherwise); a sum past 64 bits stays
  // at the largest value.
  void AddScaled(const DnnOpCounters& other, int64_t count);

  // Adds to numBytes, and returns, the bytes of the operator's inputs and
  // outputs (their physical shapes in their layouts, times the element
  // size) and of its weights (their logical shapes). Indices past a list
  // and operands with an unknown or empty shape add nothing. A read-write
  // operand whose layout kind is outside 0..19 is a failed check.
  int64_t AddOperandBytes(const DnnOperator& op, const std::vector<DnnRWOperand>& readWriteOperands,
                          const std::vector<DnnROOperand>& readOnlyOperands);
};

}  // namespace drav
