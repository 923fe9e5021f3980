#include "nn/framework/runtime/ShapeCalculator.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

bool DnnShapeCalculator::Dispatch(const DnnOperator& op) {
  const DnnOperatorDefinition& definition = GetOperatorDefinition(op.kind);
  return definition.calcShapes != nullptr && definition.calcShapes(*this, op);
}

DnnRWOperand& DnnShapeCalculator::Operand(int32_t idx) {
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mShapes.size());
  return mShapes[static_cast<size_t>(idx)];
}

const CpuBufferTensor* DnnShapeCalculator::CurrentTensor(int32_t idx) {
  DRAV_CHECK(IsRWOperandIndexValid(idx));
  return mTensorSource ? &mTensorSource(idx) : nullptr;
}

const DnnROOperand& DnnShapeCalculator::Weight(int32_t idx) const {
  DRAV_CHECK(mReadOnlyOperands);
  DRAV_CHECK(idx >= 0 && static_cast<size_t>(idx) < mReadOnlyOperands->size());
  return (*mReadOnlyOperands)[static_cast<size_t>(idx)];
}

}  // namespace drav
