/*
 * Adds up operator costs in 64-bit counters that stop at the limits instead of wrapping. AddScaled
 * merges one set of counters into another, and AddOperandBytes measures the operands of one
 * operator by looking up its indices in the two operand lists. Both go through addScaled, so a
 * clamped total remains a usable bound.
 */
#include "nn/framework/runtime/OpCounters.h"

#include <limits>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"

namespace drav {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// a + b * count, staying at the largest value past 64 bits.
int64_t addScaled(int64_t a, int64_t b, int64_t count) {
  int64_t product = 0;
  int64_t sum = 0;
  // The callers pass b of 0 or more, so the sign of count tells which limit was passed; a is left
  // out then.
  if (__builtin_mul_overflow(b, count, &product)) return count < 0 ? std::numeric_limits<int64_t>::min() : kMax;
  // A sum overflows only when both terms have the same sign, so the sign of the product picks the
  // limit.
  if (__builtin_add_overflow(a, product, &sum)) return product < 0 ? std::numeric_limits<int64_t>::min() : kMax;
  return sum;
}

// The product of a shape's dims times an element size; false for a dim
// below 1 (unknown or empty) or a product past 64 bits.
bool bytesOf(const TensorShape& shape, uint32_t elementSize, int64_t& bytes) {
  // Checked before the loop so that a bad rank cannot index past the dims. Rank 0 is valid and
  // yields one element's size.
  if (shape.mSize < 0 || shape.mSize > MaxTensorDim) return false;
  int64_t product = elementSize;
  for (int32_t i = 0; i < shape.mSize; ++i) {
    if (shape.mDims[i] < 1) return false;
    if (__builtin_mul_overflow(product, int64_t{shape.mDims[i]}, &product)) return false;
  }
  // Stored only on success. Shape 2 x 3 x 4 with 4-byte elements gives 96.
  bytes = product;
  return true;
}

}  // namespace

void DnnOpCounters::AddScaled(const DnnOpCounters& rhs, int64_t count) {
  // Every counter is checked before the first one changes, so a failed check comes before any
  // partial sum.
  DRAV_CHECK(rhs.numMacc >= 0);
  DRAV_CHECK(rhs.numComp >= 0);
  DRAV_CHECK(rhs.numAdd >= 0);
  DRAV_CHECK(rhs.numDiv >= 0);
  DRAV_CHECK(rhs.numMul >= 0);
  DRAV_CHECK(rhs.numTrans >= 0);
  DRAV_CHECK(rhs.numBytes >= 0);
  numMacc = addScaled(numMacc, rhs.numMacc, count);
  numComp = addScaled(numComp, rhs.numComp, count);
  numAdd = addScaled(numAdd, rhs.numAdd, count);
  numDiv = addScaled(numDiv, rhs.numDiv, count);
  numMul = addScaled(numMul, rhs.numMul, count);
  numTrans = addScaled(numTrans, rhs.numTrans, count);
  numBytes = addScaled(numBytes, rhs.numBytes, count);
}

int64_t DnnOpCounters::AddOperandBytes(const DnnOperator& op, const std::vector<DnnRWOperand>& readWriteOperands,
                                       const std::vector<DnnROOperand>& readOnlyOperands) {
  int64_t total = 0;
  const auto addRW = [&](int32_t index) {
    // The sign is tested first, as a negative index would become a huge value in the cast.
    if (index < 0 || static_cast<size_t>(index) >= readWriteOperands.size()) return;
    const DnnRWOperand& operand = readWriteOperands[static_cast<size_t>(index)];
    const auto layoutKind = static_cast<int32_t>(operand.physcLayout.layoutKind);
    DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
    TensorShape physical;
    // The physical shape is counted because a layout may need more storage than the logical shape.
    // An operand whose shape cannot be computed is skipped.
    if (!CalcPhysicalShape(physical, operand.tensorParams.logicShape, operand.physcLayout.layoutKind,
                           GetCanonicalLayoutKind(operand.physcLayout.layoutKind), operand.channelBlockSize)) {
      return;
    }
    int64_t bytes = 0;
    if (bytesOf(physical, GetDataKindSize(operand.tensorParams.dataKind), bytes)) total = addScaled(total, bytes, 1);
  };
  // An index listed twice, or as both input and output, is counted each time.
  for (const int32_t i : op.inputs) addRW(i);
  for (const int32_t o : op.outputs) addRW(o);
  for (const int32_t w : op.weights) {
    if (w < 0 || static_cast<size_t>(w) >= readOnlyOperands.size()) continue;
    const DnnROOperand& operand = readOnlyOperands[static_cast<size_t>(w)];
    int64_t bytes = 0;
    if (bytesOf(operand.tensorParams.logicShape, GetDataKindSize(operand.tensorParams.dataKind), bytes)) {
      total = addScaled(total, bytes, 1);
    }
  }
  // The total is kept apart from numBytes so that the result covers this operator alone, whatever
  // was counted before.
  numBytes = addScaled(numBytes, total, 1);
  return total;
}

}  // namespace drav
