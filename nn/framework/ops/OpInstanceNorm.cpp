#include "nn/framework/ops/OpInstanceNorm.h"

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace instance_norm_rules {

constexpr const char* kInstanceNormName = "InstanceNorm";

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
    // every layout.
    const int64_t e = norm_rules::ElementCount(input.logicShape);
    const int64_t nc = static_cast<int64_t>(input.logicShape[0]) * input.logicShape[1];
    DnnOpCounters& c = calculator.Counters();
    c.numMacc += 2 * e + nc;
    c.numAdd += 2 * e + nc;
    c.numMul += 2 * nc;
    c.numDiv += nc;
    c.numTrans += nc;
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
