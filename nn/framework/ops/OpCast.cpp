/*
 * Defines an elementwise conversion whose result kind is set by a parameter, not by the input.
 * Registration hands the five rules over as one set, and they keep no state of their own: what
 * they work out goes into the calculator or formatter passed in. The shape passes through
 * unchanged, while the layout rule answers false for whatever conversion it is given.
 */
#include "nn/framework/ops/OpCast.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace cast_rules {

// The range is open at 0: kind 0 is no target for a cast, although Const accepts it as a
// destination.
bool isValid(const DnnOperatorParams& params) {
  const uint32_t to = params.cast.toDataKind;
  if (to == 0 || to >= StorageDataKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: toDataKind MUST in (0, StorageDataKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const uint32_t to = op.params.cast.toDataKind;
  if (to >= StorageDataKindCount) return false;
  if (!rules::expectOneOutput(op, "Cast", 1)) return false;
  calculator.ReadWriteOperands()[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind =
      static_cast<StorageDataKind>(to);
  // The parameter has already fixed the output's kind, so Any is recorded here instead of a kind
  // taken from the input.
  calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.params.cast.toDataKind >= StorageDataKindCount || op.inputs.size() != 1 || op.outputs.size() != 1) {
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Cast op empty input";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = input.logicShape;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Cast";
  formatter.Description() =
      std::string("to ") + GetDataKindName(static_cast<StorageDataKind>(op.params.cast.toDataKind));
  return true;
}

}  // namespace cast_rules

void RegisterCastDefinition() {
  using namespace cast_rules;
  RegisterOperatorDefinition(OperatorKind::Cast, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
