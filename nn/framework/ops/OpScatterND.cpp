/*
 * Gives the output of a scatter the kind and shape of its first input. The other two inputs are
 * counted but not examined, so a successful shapes result says nothing about whether the indices
 * fit the data.
 */
#include "nn/framework/ops/OpScatterND.h"

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace scatter_nd_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "ScatterND", 3) && calculator.PropagateFirstInputKind(op);
}

// The indices and updates are the kernel's to check against the data.
bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 3 || op.outputs.size() != 1) return false;
  const DnnTensorParams data = calculator.Operand(op.inputs[0]).tensorParams;
  if (data.HasUnknownDim()) {
    DRAV_LOG(Error) << "ScatterND op empty input";
    return false;
  }
  // The whole record is copied, so the quantization fields follow the data along with the shape.
  calculator.Operand(op.outputs[0]).tensorParams = data;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

// Index tuples address the data's dims by position, and nothing here reorders them, so a layout
// change is refused.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "ScatterND";
  formatter.Description().clear();
  return true;
}

}  // namespace scatter_nd_rules

void RegisterScatterNDDefinition() {
  using namespace scatter_nd_rules;
  // The empty first place means that no parameter check is registered for this operator.
  RegisterOperatorDefinition(OperatorKind::ScatterND, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
