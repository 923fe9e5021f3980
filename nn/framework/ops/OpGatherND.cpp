/*
 * Registers a GatherND operator whose operand counts are checked and whose data kind follows its
 * first input, but whose shape and layout rules refuse every operator. Only dataKinds and info do
 * any work, so an operator can pass the first and still be turned down at the shape step.
 */
#include "nn/framework/ops/OpGatherND.h"

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace gather_nd_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  // The record's only field carries the same flag as Gather's.
  const bool fromInput = op.params.gatherND.batchOption != 0;
  const size_t inputs = fromInput ? 2 : 1;
  if (op.inputs.size() != inputs) {
    DRAV_LOG(Error) << "GatherND op #inputs != " << inputs;
    return false;
  }
  // Weights are counted only when the indices come from one; with the flag set, two inputs are
  // enough and the weight list is not looked at.
  if (!fromInput && op.weights.size() != 1) {
    DRAV_LOG(Error) << "GatherND op #weights != 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "GatherND op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

// No kernel serves it: the compilation stops at the shape step.
bool shapes(DnnShapeCalculator&, const DnnOperator&) { return false; }

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "GatherND";
  formatter.Description().clear();
  return true;
}

}  // namespace gather_nd_rules

void RegisterGatherNDDefinition() {
  using namespace gather_nd_rules;
  // The slots are positional: the leading null stands where other operators put their record
  // check.
  RegisterOperatorDefinition(OperatorKind::GatherND, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
