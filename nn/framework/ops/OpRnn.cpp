/*
 * Adapts the Rnn parameters to the rules kept in recurrent_rules. Validity, shapes, operands and
 * description each pass a view made by ViewOfRnn to the rule of the same purpose, so a change
 * there reaches this operator too.
 */
#include "nn/framework/ops/OpRnn.h"

#include "nn/framework/ops/RecurrentRules.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace rnn_rules {

bool isValid(const DnnOperatorParams& params) { return recurrent_rules::IsValid(ViewOfRnn(params.rnn)); }

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  return recurrent_rules::Shapes(calculator, op, ViewOfRnn(op.params.rnn));
}

bool operands(const DnnOperator& op) { return recurrent_rules::Operands(op, ViewOfRnn(op.params.rnn)); }

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  return recurrent_rules::Info(formatter, ViewOfRnn(op.params.rnn));
}

}  // namespace rnn_rules

void RegisterRnnDefinition() {
  using namespace rnn_rules;
  // DataKinds needs no view and is registered directly. The operands check fills a sixth place in
  // the list.
  RegisterOperatorDefinition(OperatorKind::Rnn, {isValid, recurrent_rules::DataKinds, shapes, layouts, info, operands});
}

}  // namespace drav
