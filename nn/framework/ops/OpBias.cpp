/*
 * Defines the rules of adding a vector along a span of the input's dims. With one input the vector
 * is weight 0 and must be as long as the product of the spanned dims; with two inputs it is input
 * 1 and is compared with the input's dims from the start dim on. In both cases the output has the
 * shape of input 0. The span arithmetic and the vector checks are done by the AffineSpan
 * functions, which get the operator's name for their messages.
 */
#include "nn/framework/ops/OpBias.h"

#include <string>
#include <vector>

#include "nn/framework/ops/AffineSpan.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

// Tests only what can be told without a shape; whether the axis fits the actual rank is left to
// the shape rule.
bool IsAffineSpanRecordValid(int32_t axis, int32_t numAxes) {
  if (axis < -MaxTensorDim || axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  if (numAxes < -1 || numAxes > MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: numAxes MUST in [-1, MaxTensorDim]";
    return false;
  }
  return true;
}

namespace bias_rules {

constexpr const char* kBiasName = "Bias";

bool isValid(const DnnOperatorParams& params) { return IsAffineSpanRecordValid(params.bias.axis, params.bias.numAxes); }

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Bias op #inputs != 1 or 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Bias op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if ((op.inputs.size() != 1 && op.inputs.size() != 2) || op.outputs.size() != 1) return false;
  const BiasParams& p = op.params.bias;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Bias op empty inputs[0]";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // Rank 0 has to be refused before the span functions run, because they take the axis modulo the
  // rank.
  if (rank < 1 || rank > MaxTensorDim) {
    DRAV_LOG(Error) << "Bias op illegal inputs[0] dim";
    return false;
  }
  if (op.inputs.size() == 1) {
    int64_t length = 0;
    // For input [2, 3, 4, 5], axis 1 and numAxes 2 give a length of 3 * 4 = 12, so the weight must
    // hold 12 elements.
    if (!AffineSpanLength(kBiasName, input.logicShape, p.axis, p.numAxes, length)) return false;
    // Without a weight there is no vector to add.
    if (op.weights.empty()) {
      DRAV_LOG(Error) << "Bias op missing bias";
      return false;
    }
    const DnnTensorParams& bias = calculator.Weight(op.weights[0]).tensorParams;
    if (!CheckAffineVectorWeight(kBiasName, "bias", bias.logicShape, length)) return false;
  } else {
    // numAxes is not read on this path; the vector is checked by its own dims.
    int32_t start = 0;
    if (!AffineSpanStart(kBiasName, rank, p.axis, start)) return false;
    const DnnTensorParams vector = calculator.Operand(op.inputs[1]).tensorParams;
    if (!CheckAffineVectorInput(kBiasName, vector, input.logicShape, start)) return false;
  }
  // Writes only the shape, not the whole tensor parameters; the data kind is the data-kind rule's
  // task.
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = input.logicShape;
  if (calculator.WithCounters()) {
    DnnOpCounters cost;
    // One addition per input element, so an input of [2, 3, 4] is charged 24.
    cost.numAdd = 1;
    const int64_t count = ElementCountSaturated(input.logicShape);
    calculator.Counters().AddScaled(cost, count);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  // The axis is handed over by reference, so a conversion changes the operator's record directly.
  return ConvertAffineLayouts(converter, op, op.params.bias.axis, op.params.bias.numAxes);
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const BiasParams& p = op.params.bias;
  formatter.Title() = kBiasName;
  std::string desc = "axis=" + std::to_string(p.axis);
  // Shown only for the one-input form, the one in which numAxes has an effect on the shape rule.
  if (op.inputs.size() == 1) desc += ", numAxes=" + std::to_string(p.numAxes);
  formatter.Description() = desc;
  return true;
}

}  // namespace bias_rules

void RegisterBiasDefinition() {
  using namespace bias_rules;
  RegisterOperatorDefinition(OperatorKind::Bias, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
