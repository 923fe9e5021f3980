/*
 * Defines local response normalisation across channels for image inputs in canonical layouts. The
 * record check covers the four numeric parameters; the shape rule then tests counts, layouts, the
 * within-channel flag and the input, in that order, before it copies the input's parameters to the
 * output.
 */
#include "nn/framework/ops/OpLrn.h"

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace lrn_rules {

constexpr const char* kLrnName = "Lrn";

// Reports only the first parameter that fails. The float tests are negated comparisons, so a NaN
// bias, alpha or beta is rejected too.
bool isValid(const DnnOperatorParams& params) {
  const LrnParams& p = params.lrn;
  const char* failure = nullptr;
  if (!(p.radius > 0)) {
    failure = "Illegal parameter: radius MUST > 0";
  } else if (!(p.bias > 0.0f)) {
    failure = "Illegal parameter: bias MUST > 0";
  } else if (!(p.alpha > 0.0f)) {
    failure = "Illegal parameter: alpha MUST > 0";
  } else if (!(p.beta > 0.0f)) {
    failure = "Illegal parameter: beta MUST > 0";
  }
  if (failure == nullptr) return true;
  DRAV_LOG(Error) << failure;
  return false;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kLrnName);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!norm_rules::HasCounts(op)) return false;
  if (!norm_rules::CheckCanonicalLayouts(op, kLrnName)) return false;
  // isValid does not look at this flag, so a record that asks for normalisation within a channel
  // passes there and is stopped here.
  if (op.params.lrn.normWithinChannel != 0) {
    DRAV_LOG(Error) << "Lrn normWithinChannel not support yet";
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kLrnName)) return false;
  // The image test also receives the operator, and it runs after the layouts are known to be
  // canonical.
  if (!norm_rules::CheckImageInput(op, input, kLrnName)) return false;
  norm_rules::CopyToOutput(calculator, op, input);
  if (calculator.WithCounters()) {
    // Per element: a window of 2 * radius + 1 channels and the scale, one
    // multiply and one power; summed saturating like every other cost.
    DnnOpCounters perElement;
    // Radius 2 gives 2 * 2 + 2 = 6: five for the window and one for the scale. The cast comes
    // before the doubling so that a large radius is multiplied in 64 bits.
    perElement.numMacc = 2 * static_cast<int64_t>(op.params.lrn.radius) + 2;
    perElement.numMul = 1;
    perElement.numTrans = 1;
    calculator.Counters().AddScaled(perElement, norm_rules::ElementCount(input.logicShape));
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = kLrnName;
  formatter.Description().clear();
  return true;
}

}  // namespace lrn_rules

void RegisterLrnDefinition() {
  using namespace lrn_rules;
  RegisterOperatorDefinition(OperatorKind::Lrn, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
