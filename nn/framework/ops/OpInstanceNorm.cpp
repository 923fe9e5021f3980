/*
 * Defines instance normalisation for rank-4 inputs, with an output that takes over the input's
 * tensor parameters. Operand counts and the known-input test come from norm_rules, shared with the
 * other normalisations; the rank test and the cost estimate are its own.
 */
#include "nn/framework/ops/OpInstanceNorm.h"

#include <algorithm>

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace instance_norm_rules {

constexpr const char* kInstanceNormName = "InstanceNorm";

// The negated comparison also rejects a NaN eps, which `eps <= 0` would let through.
bool isValid(const DnnOperatorParams& params) {
  if (!(params.instanceNorm.eps > 0.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: eps MUST > 0";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kInstanceNormName);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  // The counts are tested again before op.inputs[0] is read, so this rule does not depend on
  // dataKinds having run.
  if (!norm_rules::HasCounts(op)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kInstanceNormName)) return false;
  if (input.logicShape.Dim() != 4) {
    DRAV_LOG(Error) << "InstanceNorm op input dim != 4";
    return false;
  }
  norm_rules::CopyToOutput(calculator, op, input);
  if (calculator.WithCounters()) {
    // The counts are an estimate: N and C are read at the first two dims in
    // every layout. They are summed saturating like every other cost.
    const int64_t nc = MulSaturated(std::max(input.logicShape[0], 1), std::max(input.logicShape[1], 1));
    // Costs come in two parts: one per element, and one per channel of each sample for the work
    // done once for each. Input [2, 3, 4, 5] has 120 elements and nc = 6, so numMacc grows by 2 *
    // 120 + 6 = 246 and numDiv by 6.
    DnnOpCounters perElement;
    perElement.numMacc = 2;
    perElement.numAdd = 2;
    DnnOpCounters perInstance;
    perInstance.numMacc = 1;
    perInstance.numAdd = 1;
    perInstance.numMul = 2;
    perInstance.numDiv = 1;
    perInstance.numTrans = 1;
    DnnOpCounters& c = calculator.Counters();
    c.AddScaled(perElement, norm_rules::ElementCount(input.logicShape));
    c.AddScaled(perInstance, nc);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = kInstanceNormName;
  formatter.Description().clear();
  return true;
}

}  // namespace instance_norm_rules

void RegisterInstanceNormDefinition() {
  using namespace instance_norm_rules;
  RegisterOperatorDefinition(OperatorKind::InstanceNorm, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
