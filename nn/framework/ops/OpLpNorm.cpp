/*
 * Defines normalisation along one axis with p of 1 or 2. The output takes over the input's tensor
 * parameters, so the shape rule only has to make sure that an axis exists. The layout rule does
 * the delicate part: the axis is a position in the current layout, so it must be rewritten when
 * the layout changes.
 */
#include "nn/framework/ops/OpLpNorm.h"

#include <string>

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace lp_norm_rules {

constexpr const char* kLpNormName = "LpNorm";

// The axis is held to the limits of the largest rank because the input is not known yet, and p
// selects between the two norms, so no other value has a meaning.
bool isValid(const DnnOperatorParams& params) {
  const LpNormParams& p = params.lpNorm;
  if (p.axis < -MaxTensorDim || p.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  if (p.p != 1 && p.p != 2) {
    DRAV_LOG(Error) << "Illegal parameter: p MUST BE 1 or 2";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kLpNormName);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!norm_rules::HasCounts(op)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kLpNormName)) return false;
  // The kernel splits the input at axis modulo the rank: a rank-0 input has
  // no axis.
  if (input.logicShape.Dim() < 1) {
    DRAV_LOG(Error) << "LpNorm op illegal axis";
    return false;
  }
  norm_rules::CopyToOutput(calculator, op, input);
  return true;
}

// Moves the axis along with the data: the channel axis is number 1 in NCHW but 3 in NHWC. With
// equal old and new layouts there is nothing to rewrite. The converted axis goes into a local
// first and reaches the operator only after the blocked-layout test, so a refusal there does not
// store it.
bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  int32_t axis = 0;
  if (!converter.ConvertAxis(op.params.lpNorm.axis, axis)) return false;
  // Blocked kinds have no single channel position for the axis to name.
  if (IsBlockedLayoutKind(converter.NewHash().layoutKind)) return false;
  op.params.lpNorm.axis = axis;
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = kLpNormName;
  formatter.Description() =
      "axis=" + std::to_string(op.params.lpNorm.axis) + ", p=" + std::to_string(op.params.lpNorm.p);
  return true;
}

}  // namespace lp_norm_rules

void RegisterLpNormDefinition() {
  using namespace lp_norm_rules;
  RegisterOperatorDefinition(OperatorKind::LpNorm, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
