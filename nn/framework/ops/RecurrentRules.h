// The rules the three recurrent definitions share, each run on the kind's
// RecurrentView: record check, data kind, shape with costs, and description.
// Every recurrent kind refuses all layout changes.
#pragma once

#include "nn/framework/ops/RecurrentView.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav::recurrent_rules {

bool IsValid(const RecurrentView& view);
// The operand lists: the inputs the record's flags name, one to three
// outputs (two for Rnn and Gru), and the weights the flags name.
bool Operands(const DnnOperator& op, const RecurrentView& view);
bool DataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op);
bool Shapes(DnnShapeCalculator& calculator, const DnnOperator& op, const RecurrentView& view);
bool Info(DnnOpInfoFormatter& formatter, const RecurrentView& view);

}  // namespace drav::recurrent_rules
