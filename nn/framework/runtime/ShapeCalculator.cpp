#include "nn/framework/runtime/ShapeCalculator.h"

#include <algorithm>

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelLimits.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace {

// The element count of a shape, stopping past `limit`; 0 for a shape with
// an unknown or empty dim (nothing is made for it; the rules name it).
int64_t elementsUpTo(const TensorShape& shape, int64_t limit) {
  int64_t product = 1;
  for (int32_t i = 0; i < shape.mSize && i < TensorShape::MaxSize; ++i) {
    if (shape.mDims[i] <= 0) return 0;
    product *= shape.mDims[i];
    if (product > limit) return limit + 1;
  }
  return product;
}

}  // namespace

bool DnnShapeCalculator::OperandsFit(const DnnOperator& op, const std::vector<int32_t>& list, const char* what,
                                     int64_t limit) {
  for (const int32_t idx : list) {
    if (!IsRWOperandIndexValid(idx)) continue;
    if (elementsUpTo(Operand(idx).tensorParams.logicShape, limit) > limit) {
      DRAV_LOG(Error) << GetOperatorKindName(op.kind) << " op " << op.name << ": an " << what
                      << " shape holds more than " << limit << " elements";
      return false;
    }
  }
  return true;
}

bool DnnShapeCalculator::Dispatch(const DnnOperator& op) {
  const DnnOperatorDefinition& definition = GetOperatorDefinition(op.kind);
  if (definition.calcShapes == nullptr) return false;
  // The rules and their costs count elements in 32 bits: a shape past that
  // is refused before a rule multiplies its dims.
  // The costs the rules count from outputs saturate (OpCounters.h).
  if (!OperandsFit(op, op.inputs, "input", limits::kMaxTensorElements)) return false;
  mReadData = false;
  return definition.calcShapes(*this, op) && OutputsFit(op);
}

bool DnnShapeCalculator::OutputsFit(const DnnOperator& op) {
  if (!OperandsFit(op, op.outputs, "output", limits::kMaxTensorElements)) return false;
  if (!mReadData) return true;
  // Sizes read from data may not grow a tensor past the bound, beyond the
  // largest input (a reshape of a large input stays as large).
  int64_t largest = limits::kMaxGrownElements;
  for (const int32_t idx : op.inputs) {
    if (IsRWOperandIndexValid(idx)) {
      largest = std::max(largest, elementsUpTo(Operand(idx).tensorParams.logicShape, limits::kMaxTensorElements));
    }
  }
  return OperandsFit(op, op.outputs, "output (made from input data)", largest);
}

DnnRWOperand& DnnShapeCalculator::Operand(int32_t idx) {
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mShapes.size());
  return mShapes[static_cast<size_t>(idx)];
}

const CpuBufferTensor* DnnShapeCalculator::CurrentTensor(int32_t idx) {
  DRAV_CHECK(IsRWOperandIndexValid(idx));
  mReadData = true;
  return mTensorSource ? &mTensorSource(idx) : nullptr;
}

const DnnROOperand& DnnShapeCalculator::Weight(int32_t idx) const {
  DRAV_CHECK(mReadOnlyOperands);
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mReadOnlyOperands->size());
  return (*mReadOnlyOperands)[static_cast<size_t>(idx)];
}

}  // namespace drav
