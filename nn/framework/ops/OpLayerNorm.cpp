#include "nn/framework/ops/OpLayerNorm.h"

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace layer_norm_rules {

constexpr const char* kLayerNormName = "LayerNorm";

// Only eps is checked: the axes depend on the input's rank.
bool isValid(const DnnOperatorParams& params) {
  if (!(params.layerNorm.eps > 0.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: eps MUST > 0";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kLayerNormName, true);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!norm_rules::HasCounts(op, true)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kLayerNormName)) return false;
  const int32_t r = input.logicShape.Dim();
  const int32_t startAxis = static_cast<int32_t>(op.params.layerNorm.normOption);
  const int32_t endAxis = static_cast<int32_t>(op.params.layerNorm.normOption2);
  // A rank-0 input has no axis to normalise and would take a modulo by zero.
  if (r < 1) {
    DRAV_LOG(Error) << "LayerNorm op illegal axes";
    return false;
  }
  const int32_t s = (r + startAxis) % r;
  const int32_t e = endAxis < r ? (r + endAxis) % r : r;
  // A start below -rank stays negative after the modulo: no axis either.
  if (!(s >= 0 && s < e)) {
    DRAV_LOG(Error) << "LayerNorm op illegal axes";
    return false;
  }
  norm_rules::CopyToOutput(calculator, op, input);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = kLayerNormName;
  formatter.Description().clear();
  return true;
}

}  // namespace layer_norm_rules

void RegisterLayerNormDefinition() {
  using namespace layer_norm_rules;
  RegisterOperatorDefinition(OperatorKind::LayerNorm, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
