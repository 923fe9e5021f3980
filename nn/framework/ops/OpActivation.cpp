/*
 * Defines the rules of an operator that maps input i to output i for a whole list of pairs. The
 * data-kind rule demands equally many inputs and outputs and copies the kind within each pair. The
 * shape rule then walks the pairs again, copies the full tensor parameters and, when counters are
 * wanted, adds the cost of each pair. The record check stands outside the rules' namespace so that
 * operators with a fused activation can call it too.
 */
#include "nn/framework/ops/OpActivation.h"

#include <cmath>
#include <vector>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace activation_rules {

bool isValid(const DnnOperatorParams& params) { return IsActivationRecordValid(params.activation); }

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != op.outputs.size()) {
    DRAV_LOG(Error) << "Activation op #inputs != #outputs";
    return false;
  }
  auto& operands = calculator.ReadWriteOperands();
  for (size_t i = 0; i < op.inputs.size(); ++i) {
    operands[static_cast<size_t>(op.outputs[i])].tensorParams.dataKind =
        operands[static_cast<size_t>(op.inputs[i])].tensorParams.dataKind;
  }
  // The operator as a whole has a single deduced kind, taken from input 0 even when later pairs
  // carry other kinds.
  calculator.SetDeducedDataKind(
      static_cast<int32_t>(operands[static_cast<size_t>(op.inputs[0])].tensorParams.dataKind));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  // Bounded by both lists, because this rule does not test for unequal counts itself.
  for (size_t i = 0; i < op.inputs.size() && i < op.outputs.size(); ++i) {
    const DnnTensorParams input = calculator.Operand(op.inputs[i]).tensorParams;
    if (input.HasUnknownDim()) {
      DRAV_LOG(Error) << "Activation op empty input";
      return false;
    }
    DnnTensorParams& output = calculator.Operand(op.outputs[i]).tensorParams;
    output = input;
    if (calculator.WithCounters()) {
      AddActivationCounts(calculator.Counters(), op.params.activation, output.logicShape);
    }
  }
  // The operand bytes are added once for the whole operator, after the loop, while the activation
  // counts are added per pair.
  if (calculator.WithCounters()) {
    // An empty list to pass on when the calculator has no view of the weights.
    static const std::vector<DnnROOperand> kNoWeights;
    const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
    calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
  }
  return true;
}

// Accepts every move and leaves the operator as it is: the record fields checked here, a kind and
// two constants, do not depend on the axis order.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetActivationKindName(op.params.activation.activationKind);
  formatter.Description().clear();
  return true;
}

}  // namespace activation_rules

bool IsActivationRecordValid(const ActivationParams& activation) {
  if (activation.activationKind >= ActivationKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: activationKind MUST in [0, ActivationKindCount)";
    return false;
  }
  // isfinite refuses NaN as well as both infinities.
  if (!std::isfinite(activation.constA)) {
    DRAV_LOG(Error) << "Illegal parameter: constA should be a finite number";
    return false;
  }
  if (!std::isfinite(activation.constB)) {
    DRAV_LOG(Error) << "Illegal parameter: constB should be a finite number";
    return false;
  }
  return true;
}

void RegisterActivationDefinition() {
  RegisterOperatorDefinition(OperatorKind::Activation,
                             {activation_rules::isValid, activation_rules::dataKinds, activation_rules::shapes,
                              activation_rules::layouts, activation_rules::info});
}

}  // namespace drav
