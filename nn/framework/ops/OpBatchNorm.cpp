/*
 * Defines the rules of a normalisation that reads its statistics instead of computing them. The
 * flags in the record fix how many inputs the operator must have, which the data-kind rule
 * enforces. The shape rule hands all of input 0's tensor parameters to the output, and the layout
 * rule may rewrite the axis in the record so that it follows the channel dim to its new place.
 */
#include "nn/framework/ops/OpBatchNorm.h"

#include <string>
#include <vector>

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace batch_norm_rules {

bool isValid(const DnnOperatorParams& params) {
  const BatchNormParams& p = params.batchNorm;
  if (p.axis < -MaxTensorDim || p.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // The eps test below works the same way.
  if (!(p.movingAverageFraction >= 0.0f && p.movingAverageFraction <= 1.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: movingAverageFraction MUST in [0, 1]";
    return false;
  }
  if (!(p.eps > 0.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: eps MUST > 0";
    return false;
  }
  return true;
}

// Scale, bias, mean and variance: each set flag takes the next input.
size_t inputsFromFlags(const BatchNormParams& p) {
  // The leading 1 is the data input. With only hasInput1 and hasInput2 set the result is 1 + 1 + 1
  // = 3; comparing with 0 makes a nonzero flag add exactly one, whatever its value.
  return 1 + (p.hasInput1 != 0) + (p.hasInput2 != 0) + (p.hasInput3 != 0) + (p.hasInput4 != 0);
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const size_t expected = inputsFromFlags(op.params.batchNorm);
  if (op.inputs.size() != expected) {
    DRAV_LOG(Error) << "BatchNorm op #inputs != " << expected;
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "BatchNorm op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.params.batchNorm.useGlobalStats == 0) {
    DRAV_LOG(Error) << "BatchNorm training not support yet";
    return false;
  }
  // Returns without a message, since the data-kind rule already words the errors about counts.
  if (op.outputs.size() != 1 || op.inputs.empty()) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "BatchNorm op empty input";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams = input;
  if (calculator.WithCounters()) {
    static const std::vector<DnnROOperand> kNoWeights;
    const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
    calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  const DnnPhyscLayout& oldHash = converter.OldHash();
  const DnnPhyscLayout& newHash = converter.NewHash();
  // Stands before the comparison of layouts, so a change to s8 is refused even when the layout
  // stays the same. An operator that is already s8 passes.
  if (newHash.dataKind != oldHash.dataKind && newHash.dataKind == StorageDataKind::S8) return false;
  if (newHash.layoutKind == oldHash.layoutKind) return true;
  int32_t axis = 0;
  // The converted axis goes into a local first, so that a refusal here or at the blocked test
  // leaves the record unchanged.
  if (!converter.ConvertAxis(op.params.batchNorm.axis, axis)) return false;
  // Blocked kinds have no single channel position for the axis to name.
  if (IsBlockedLayoutKind(newHash.layoutKind)) return false;
  op.params.batchNorm.axis = axis;
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "BatchNorm";
  formatter.Description() = "axis=" + std::to_string(op.params.batchNorm.axis);
  return true;
}

}  // namespace batch_norm_rules

void RegisterBatchNormDefinition() {
  using namespace batch_norm_rules;
  RegisterOperatorDefinition(OperatorKind::BatchNorm, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
