/*
 * Supplies the Dropout rules and registers them as one table. The output takes over the input's
 * tensor parameters whole, and the ratio affects only validation and the description, not the
 * shape.
 */
#include "nn/framework/ops/OpDropout.h"

#include <sstream>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace dropout_rules {

bool isValid(const DnnOperatorParams& params) {
  const float ratio = params.dropout.dropoutRatio;
  // Written as a negated range so that a NaN ratio, which fails both comparisons, is refused too.
  // Both ends, 0 and 1, are excluded.
  if (!(ratio > 0.0f && ratio < 1.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: dropoutRatio MUST in (0, 1)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "Dropout", 1) && calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Dropout op empty input";
    return false;
  }
  if (input.logicShape.Dim() == 0) return false;
  // Copies the full parameters, not just the logical shape, so this replaces what the output held
  // before.
  calculator.Operand(op.outputs[0]).tensorParams = input;
  // A stored 0 is the case that scales, costing one multiplication per element. The info rule
  // reads the flag the same way and prints scale=true for 0.
  if (calculator.WithCounters() && op.params.dropout.scale == 0) {
    calculator.Counters().numMul += ElementCountSaturated(input.logicShape);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Dropout";
  std::ostringstream desc;
  desc << "ratio=" << op.params.dropout.dropoutRatio;
  if (op.params.dropout.scale == 0) desc << ", scale=true";
  formatter.Description() = desc.str();
  return true;
}

}  // namespace dropout_rules

void RegisterDropoutDefinition() {
  using namespace dropout_rules;
  RegisterOperatorDefinition(OperatorKind::Dropout, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
