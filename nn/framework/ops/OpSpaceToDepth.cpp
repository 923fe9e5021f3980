/*
 * Registers an operator that gets through data kind deduction but is refused by its shape and
 * layout rules. The kind rule requires one input and one output and passes the input's kind on.
 */
#include "nn/framework/ops/OpSpaceToDepth.h"

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace space_to_depth_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "SpaceToDepth", 1) && calculator.PropagateFirstInputKind(op);
}

// Fails whatever the operands are and writes nothing to the output.
bool shapes(DnnShapeCalculator&, const DnnOperator&) { return false; }

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "SpaceToDepth";
  formatter.Description().clear();
  return true;
}

}  // namespace space_to_depth_rules

void RegisterSpaceToDepthDefinition() {
  using namespace space_to_depth_rules;
  // The null first entry stands where other definitions put their parameter check.
  RegisterOperatorDefinition(OperatorKind::SpaceToDepth, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
