/*
 * Supplies the ElementWise rules, plus the kind names used in titles. The parameter check covers
 * what the record alone can show, and the shape rule then ties it to the operands: one coefficient
 * per input, or none. Inputs must agree exactly with the first one, whose shape becomes the
 * output's. Costs are counted as pairwise steps, with the fused activation added once on the
 * result.
 */
#include "nn/framework/ops/OpElementWise.h"

#include <sstream>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

const char* GetElementWiseKindName(uint32_t elementWiseKind) {
  // Indexed by the kind's value, so the order must match the enum. The cost table in the shape
  // rule depends on the same order.
  static constexpr const char* kNames[ElementWiseKindCount] = {"Max", "Prod", "Sum"};
  return elementWiseKind < ElementWiseKindCount ? kNames[elementWiseKind] : "Invalid";
}

namespace elementwise_rules {

bool isValid(const DnnOperatorParams& params) {
  const ElementWiseParams& p = params.elementWise;
  if (!IsActivationRecordValid(p.fusedActivationParams)) return false;
  if (p.elementWiseKind >= ElementWiseKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: elementWiseKind MUST in [0, ElementWiseKindCount)";
    return false;
  }
  // Caps the count at the size of the serializable array. Zero is allowed and means no
  // coefficients were given.
  if (p.coeffs.count > MaxSerializableArraySize) {
    DRAV_LOG(Error) << "Illegal parameter: coeffs dimension MUST in [0, MaxSerializableArraySize]";
    return false;
  }
  return true;
}

// Two inputs are the minimum, with no upper limit set here. The output's kind comes from input 0;
// the shape rule later verifies that the others share it.
bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() < 2) {
    DRAV_LOG(Error) << "Eltwise op #inputs < 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Eltwise op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const ElementWiseParams& p = op.params.elementWise;
  if (op.inputs.size() < 2 || op.outputs.size() != 1) return false;
  if (p.elementWiseKind >= ElementWiseKindCount) {
    DRAV_LOG(Error) << "Eltwise op illegal operation";
    return false;
  }
  // Coefficients are optional, but a partial list is refused: three inputs take either 0 or 3 of
  // them.
  if (p.coeffs.count > 0 && p.coeffs.count != op.inputs.size()) {
    DRAV_LOG(Error) << "Eltwise op illegal #coeffs";
    return false;
  }
  // Coefficients on Max or Prod only raise a warning, and the shape rule carries on.
  if (p.coeffs.count > 0 && p.elementWiseKind != static_cast<uint32_t>(ElementWiseKind::Sum)) {
    DRAV_LOG(Warning) << "Eltwise op #coeffs > 0 for non-sum operation";
  }
  const DnnTensorParams first = calculator.Operand(op.inputs[0]).tensorParams;
  if (first.HasUnknownDim()) {
    DRAV_LOG(Error) << "Eltwise op empty input";
    return false;
  }
  for (size_t i = 1; i < op.inputs.size(); ++i) {
    const DnnTensorParams& other = calculator.Operand(op.inputs[i]).tensorParams;
    // There is no broadcasting: {1, 3, 4, 4} with {1, 3, 1, 1} is refused, as is a differing data
    // kind.
    if (other.dataKind != first.dataKind || !(other.logicShape == first.logicShape)) {
      DRAV_LOG(Error) << "Eltwise op incompatible input shapes";
      return false;
    }
  }
  // Only the shape is written here; the data kind is left to the rule above that propagates it.
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = first.logicShape;
  if (calculator.WithCounters()) {
    // One row per kind in the order Max, Prod, Sum, each charging a single operation per pair. The
    // fields are positional, so a change to the member order of DnnOpCounters would shift the
    // costs.
    static constexpr DnnOpCounters kCosts[ElementWiseKindCount] = {
        {0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0}};
    // Combining n inputs takes n - 1 steps per element: three inputs of 100 elements make 200
    // pairs. The product saturates rather than wrapping.
    const int64_t pairs =
        MulSaturated(static_cast<int64_t>(op.inputs.size() - 1), ElementCountSaturated(first.logicShape));
    // The index is in range because the kind was checked at the top of this rule.
    calculator.Counters().AddScaled(kCosts[p.elementWiseKind], pairs);
    AddActivationCounts(calculator.Counters(), p.fusedActivationParams, first.logicShape);
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ElementWiseParams& p = op.params.elementWise;
  std::string title = std::string("ElementWise") + GetElementWiseKindName(p.elementWiseKind);
  if (p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None)) {
    title += std::string(" (+) ") + GetActivationKindName(p.fusedActivationParams.activationKind);
  }
  formatter.Title() = title;
  std::ostringstream desc;
  // Lists of 1 to 31 coefficients are written out. A longer one is left out altogether, not
  // shortened.
  if (p.coeffs.count >= 1 && p.coeffs.count <= 31) {
    desc << ", coeffs=(";
    for (uint32_t i = 0; i < p.coeffs.count; ++i) desc << (i > 0 ? "," : "") << p.coeffs.values[i];
    desc << ")";
  }
  formatter.Description() = desc.str();
  return true;
}

}  // namespace elementwise_rules

void RegisterElementWiseDefinition() {
  using namespace elementwise_rules;
  RegisterOperatorDefinition(OperatorKind::ElementWise, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
