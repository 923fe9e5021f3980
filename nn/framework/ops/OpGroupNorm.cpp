#include "nn/framework/ops/OpGroupNorm.h"

#include "nn/framework/ops/NormSupport.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace group_norm_rules {

constexpr const char* kGroupNormName = "GroupNorm";

// Shared by the InstanceNorm and LayerNorm records, which start with eps too.
bool isValid(const DnnOperatorParams& params) {
  if (!(params.groupNorm.eps > 0.0f)) {
    DRAV_LOG(Error) << "Illegal parameter: eps MUST > 0";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return norm_rules::CheckCountsAndPropagate(calculator, op, kGroupNormName);
}

// The channel count the groups split: the input layout's C position, the
// second dim where the layout names none.
int64_t channelsOf(const DnnOperator& op, const TensorShape& shape) {
  const int32_t rank = shape.Dim();
  int32_t axis = GetChannelAxis(SelectPhyscLayout(op.inLayouts, 0).layoutKind, rank);
  if (axis < 0 || axis >= rank) axis = rank > 1 ? 1 : 0;
  return rank == 0 ? 1 : shape[axis];
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (!norm_rules::HasCounts(op)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (!norm_rules::CheckKnownInput(input, kGroupNormName)) return false;
  // Zero groups would divide by zero and a remainder would make the last
  // group reach past its sample.
  const int32_t groups = static_cast<int32_t>(op.params.groupNorm.groupOption2);
  const int64_t channels = channelsOf(op, input.logicShape);
  if (groups < 1 || channels % groups != 0) {
    DRAV_LOG(Error) << "GroupNorm op illegal groups";
    return false;
  }
  norm_rules::CopyToOutput(calculator, op, input);
  if (calculator.WithCounters()) calculator.Counters().numMacc += norm_rules::ElementCount(input.logicShape);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = kGroupNormName;
  formatter.Description().clear();
  return true;
}

}  // namespace group_norm_rules

void RegisterGroupNormDefinition() {
  using namespace group_norm_rules;
  RegisterOperatorDefinition(OperatorKind::GroupNorm, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
