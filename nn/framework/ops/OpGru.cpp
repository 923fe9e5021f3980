/*
 * Binds the GRU record to the rules in recurrent_rules. Each wrapper passes ViewOfGru of the
 * record to the shared rule, so the checks, shapes and description are not repeated here.
 * DataKinds needs no view and is registered directly.
 */
#include "nn/framework/ops/OpGru.h"

#include "nn/framework/ops/RecurrentRules.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace gru_rules {

bool isValid(const DnnOperatorParams& params) { return recurrent_rules::IsValid(ViewOfGru(params.gru)); }

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  return recurrent_rules::Shapes(calculator, op, ViewOfGru(op.params.gru));
}

bool operands(const DnnOperator& op) { return recurrent_rules::Operands(op, ViewOfGru(op.params.gru)); }

// Refuses every layout conversion.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  return recurrent_rules::Info(formatter, ViewOfGru(op.params.gru));
}

}  // namespace gru_rules

void RegisterGruDefinition() {
  using namespace gru_rules;
  // The sixth slot, after info, holds the operand check.
  RegisterOperatorDefinition(OperatorKind::Gru, {isValid, recurrent_rules::DataKinds, shapes, layouts, info, operands});
}

}  // namespace drav
