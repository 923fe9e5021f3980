/*
 * Registers the rules for an operator that leaves both the shape and the data kind of its input
 * unchanged. The kind rule passes input 0's kind on, and the shape rule copies the whole tensor
 * record to the output. The group count matters to the parameter check and to the displayed title,
 * where 3 groups give "ShuffleChannelg3".
 */
#include "nn/framework/ops/OpShuffleChannel.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace shuffle_channel_rules {

int32_t groups(const DnnOperatorParams& params) { return static_cast<int32_t>(params.shuffleChannel.groups); }

bool isValid(const DnnOperatorParams& params) {
  if (groups(params) < 1) {
    DRAV_LOG(Error) << "Illegal parameter: Groups should >= 1";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "ShuffleChannel", 1) && calculator.PropagateFirstInputKind(op);
}

// Whether the channels divide into the groups is the kernel's test: the
// channel axis depends on the layout the kernel runs in.
bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  // The operand counts are tested again before the indexing below, so this rule does not rely on
  // the kind rule having run.
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "ShuffleChannel op empty input";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams = input;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

// The parameters used here name no axis, so a layout change needs no rewrite and is accepted.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "ShuffleChannelg" + std::to_string(groups(op.params));
  formatter.Description().clear();
  return true;
}

}  // namespace shuffle_channel_rules

void RegisterShuffleChannelDefinition() {
  using namespace shuffle_channel_rules;
  RegisterOperatorDefinition(OperatorKind::ShuffleChannel, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
