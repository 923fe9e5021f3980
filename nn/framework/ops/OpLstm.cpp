/*
 * Binds the LSTM record to the rules in recurrent_rules, handing each of them ViewOfLstm of the
 * record. A change to a shared rule therefore reaches every operator registered with it, while
 * this code decides only which record is viewed and which rules are registered.
 */
#include "nn/framework/ops/OpLstm.h"

#include "nn/framework/ops/RecurrentRules.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace lstm_rules {

bool isValid(const DnnOperatorParams& params) { return recurrent_rules::IsValid(ViewOfLstm(params.lstm)); }

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  return recurrent_rules::Shapes(calculator, op, ViewOfLstm(op.params.lstm));
}

bool operands(const DnnOperator& op) { return recurrent_rules::Operands(op, ViewOfLstm(op.params.lstm)); }

// Refuses every layout conversion.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  return recurrent_rules::Info(formatter, ViewOfLstm(op.params.lstm));
}

}  // namespace lstm_rules

void RegisterLstmDefinition() {
  using namespace lstm_rules;
  // DataKinds is registered without a wrapper because it takes no view; the operand check goes
  // last, after info.
  RegisterOperatorDefinition(OperatorKind::Lstm,
                             {isValid, recurrent_rules::DataKinds, shapes, layouts, info, operands});
}

}  // namespace drav
