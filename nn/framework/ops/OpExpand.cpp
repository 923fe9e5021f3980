/*
 * Supplies the Expand rules and registers them as one table. The shape rule reads the target shape
 * through the operator, broadcasts the input against it and stores the result on the output. One
 * or two inputs are accepted, as the target need not come from a second input.
 */
#include "nn/framework/ops/OpExpand.h"

#include "nn/framework/ops/Broadcasting.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/ops/ShapeOperand.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

namespace expand_rules {

// Tests the same counts as the data kind rule but logs nothing.
bool countsFit(const DnnOperator& op) {
  return (op.inputs.size() == 1 || op.inputs.size() == 2) && op.outputs.size() == 1;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Expand op #inputs != 1 or 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Expand op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!countsFit(op)) return false;
  const TensorShape input = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
  if (calculator.Operand(op.inputs[0]).tensorParams.HasUnknownDim()) {
    DRAV_LOG(Error) << "Expand op empty input";
    return false;
  }
  TensorShape target;
  // Fills target before it is broadcast, so a failure to read it ends the rule with the output
  // shape unchanged.
  if (!ReadShapeOperand(calculator, op, "Expand", "shape", target)) return false;
  TensorShape output;
  // The result is built in a local and stored only on success. An input of {3, 1} and a target of
  // {2, 3, 4} broadcast to {2, 3, 4}.
  if (!BroadcastShapes(output, input, target)) return false;
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

// Refuses every conversion, even one that would keep the layout kind.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetOperatorKindName(op.kind);
  formatter.Description().clear();
  return true;
}

}  // namespace expand_rules

void RegisterExpandDefinition() {
  using namespace expand_rules;
  // The parameter-check slot is null, unlike the other four, so code that walks the table must
  // allow for that.
  RegisterOperatorDefinition(OperatorKind::Expand, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
