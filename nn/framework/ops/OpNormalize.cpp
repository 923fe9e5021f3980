/*
 * Checks, sizes and costs an L2 normalisation, then hands its five rules to the operator registry
 * as one definition. The output takes the input's shape unchanged, so most of the work is
 * validation plus the cost estimate. The rules keep no state: results go into the calculator or
 * formatter they are given, and a false return refuses the operator.
 */
#include "nn/framework/ops/OpNormalize.h"

#include <algorithm>

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace normalize_rules {

constexpr const char* kNormalizeName = "Normalize";

bool isValid(const DnnOperatorParams& params) {
  // Written as a negated comparison so that NaN is refused too; a test for eps <= 0 would let it
  // through.
  if (!(params.normalize.eps > 0.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: eps MUST > 0";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kNormalizeName);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  // The counts are tested first because the steps below index op.inputs[0].
  if (!norm_rules::HasCounts(op)) return false;
  if (!norm_rules::CheckCanonicalLayouts(op, kNormalizeName)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kNormalizeName)) return false;
  if (!norm_rules::CheckImageInput(op, input, kNormalizeName)) return false;
  norm_rules::CopyToOutput(calculator, op, input);
  if (calculator.WithCounters()) {
    const TensorLayoutKind layout = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
    const TensorShape& shape = input.logicShape;
    // One norm per sample, or per sample and pixel; summed saturating like
    // every other cost.
    auto dim = [&](LayoutAxis axis) { return std::max(shape[GetLayoutAxisPosition(layout, axis)], 1); };
    // For an NCHW input [2, 3, 4, 5], option 0 gives 2 * (4 * 5) = 40 norms, while any other
    // option gives 2.
    int64_t norms = dim(LayoutAxis::N);
    if (op.params.normalize.normAxisOption == 0) {
      norms = MulSaturated(norms, MulSaturated(dim(LayoutAxis::H), dim(LayoutAxis::W)));
    }
    DnnOpCounters perElement;
    perElement.numMacc = 1;
    perElement.numMul = 2;
    DnnOpCounters perNorm;
    perNorm.numAdd = 1;
    perNorm.numDiv = 1;
    perNorm.numTrans = 1;
    DnnOpCounters& c = calculator.Counters();
    c.AddScaled(perElement, norm_rules::ElementCount(shape));
    c.AddScaled(perNorm, norms);
  }
  return true;
}

// Accepts any layout change and leaves the operator as it is.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = kNormalizeName;
  formatter.Description().clear();
  return true;
}

}  // namespace normalize_rules

void RegisterNormalizeDefinition() {
  using namespace normalize_rules;
  RegisterOperatorDefinition(OperatorKind::Normalize, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
