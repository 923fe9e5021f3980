/*
 * Checks and describes the multiplication of a tensor by a vector along some of its dims, with an
 * optional bias. The vector is either a weight or the second input, and this choice decides how
 * many weights are expected and which one is the bias. The shapes rule matches the vectors against
 * the input's dims and passes the input's shape on unchanged. The axis parameters are dim
 * positions, so layouts hands them to a shared converter along with the op.
 */
#include "nn/framework/ops/OpScale.h"

#include <string>

#include "nn/framework/ops/AffineSpan.h"
#include "nn/framework/ops/OpBias.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace scale_rules {

constexpr const char* kScaleName = "Scale";

bool isValid(const DnnOperatorParams& params) {
  // Looks at the span parameters by themselves; whether they fit the tensor is settled in shapes,
  // where the rank is known.
  return IsAffineSpanRecordValid(params.scale.axis, params.scale.numAxes);
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Scale op #inputs != 1 or 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Scale op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if ((op.inputs.size() != 1 && op.inputs.size() != 2) || op.outputs.size() != 1) return false;
  const ScaleParams& p = op.params.scale;
  const bool hasBias = p.hasBias != 0;
  const bool oneInput = op.inputs.size() == 1;
  // With one input the scale is weights[0] and the bias weights[1]. With two inputs the scale is
  // not a weight, so the bias moves to weights[0]. The expected count is therefore 1 or 2 in the
  // first form and 0 or 1 in the second.
  const size_t weights = (oneInput ? 1 : 0) + (hasBias ? 1 : 0);
  if (op.weights.size() != weights) {
    DRAV_LOG(Error) << "Scale op #weights != " << weights;
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Scale op empty inputs[0]";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // A tensor of rank 0 has no dim for the vector to run along.
  if (rank < 1 || rank > MaxTensorDim) {
    DRAV_LOG(Error) << "Scale op illegal inputs[0] dim";
    return false;
  }
  if (oneInput) {
    int64_t length = 0;
    // Scale and bias are both held to this one length, taken from the input's dims.
    if (!AffineSpanLength(kScaleName, input.logicShape, p.axis, p.numAxes, length)) return false;
    const DnnTensorParams& scale = calculator.Weight(op.weights[0]).tensorParams;
    if (!CheckAffineVectorWeight(kScaleName, "scale", scale.logicShape, length)) return false;
    if (hasBias) {
      const DnnTensorParams& bias = calculator.Weight(op.weights[1]).tensorParams;
      if (!CheckAffineVectorWeight(kScaleName, "bias", bias.logicShape, length)) return false;
    }
  } else {
    // The vector's own shape tells how many dims it covers, so just the start is derived here and
    // numAxes is not used.
    int32_t start = 0;
    if (!AffineSpanStart(kScaleName, rank, p.axis, start)) return false;
    const DnnTensorParams vector = calculator.Operand(op.inputs[1]).tensorParams;
    if (!CheckAffineVectorInput(kScaleName, vector, input.logicShape, start)) return false;
    if (hasBias) {
      // The bias needs as many elements as the vector input has: a (3,4) vector calls for 12.
      int64_t count = 1;
      for (int32_t i = 0; i < vector.logicShape.Dim(); ++i) count *= vector.logicShape[i];
      const DnnTensorParams& bias = calculator.Weight(op.weights[0]).tensorParams;
      if (!CheckAffineVectorWeight(kScaleName, "bias", bias.logicShape, count)) return false;
    }
  }
  // Reached once every check has passed, so a refused op leaves the output's shape as it was.
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = input.logicShape;
  if (calculator.WithCounters()) {
    // With a bias each input element costs one multiply-add, without it one multiplication: a
    // (2,3,4) input counts 24 of either.
    DnnOpCounters cost;
    (hasBias ? cost.numMacc : cost.numMul) = 1;
    const int64_t count = ElementCountSaturated(input.logicShape);
    calculator.Counters().AddScaled(cost, count);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  return ConvertAffineLayouts(converter, op, op.params.scale.axis, op.params.scale.numAxes);
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ScaleParams& p = op.params.scale;
  formatter.Title() = kScaleName;
  std::string desc = "axis=" + std::to_string(p.axis);
  // Left out for the two-input form, where shapes does not use it.
  if (op.inputs.size() == 1) desc += ", numAxes=" + std::to_string(p.numAxes);
  desc += std::string(", hasBias=") + (p.hasBias != 0 ? "true" : "false");
  formatter.Description() = desc;
  return true;
}

}  // namespace scale_rules

void RegisterScaleDefinition() {
  using namespace scale_rules;
  RegisterOperatorDefinition(OperatorKind::Scale, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
