/*
 * Turns an operator's single weight into its output, with no inputs involved. The output takes its
 * shape from the weight but its kind from a parameter, so the two come from different places and
 * are set by separate rules. The layout rule answers false for any conversion.
 */
#include "nn/framework/ops/OpConst.h"

#include <string>

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace const_rules {

// Unlike Cast, kind 0 is accepted here; only values past the last kind are refused.
bool isValid(const DnnOperatorParams& params) {
  if (params.constant.dstDataKind >= StorageDataKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: dstDataKind MUST in [0, StorageDataKindCount)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const uint32_t dst = op.params.constant.dstDataKind;
  if (dst >= StorageDataKindCount) return false;
  if (!op.inputs.empty()) {
    DRAV_LOG(Error) << "Const op #inputs != 0";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Const op #outputs != 1";
    return false;
  }
  // Exactly one weight is required, because the shape rule takes the output's dims from weights[0]
  // and nowhere else.
  if (op.weights.size() != 1) {
    DRAV_LOG(Error) << "Const op #weights != 1";
    return false;
  }
  // The weight's own kind is not compared with this one; the parameter alone decides.
  calculator.ReadWriteOperands()[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind =
      static_cast<StorageDataKind>(dst);
  calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  // The counts are tested again because this rule indexes both lists itself and does not rely on
  // the kind rule having run first.
  if (op.outputs.size() != 1 || op.weights.size() != 1) return false;
  const DnnTensorParams& weight = calculator.Weight(op.weights[0]).tensorParams;
  if (weight.HasUnknownDim()) {
    DRAV_LOG(Error) << "Const op empty input";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = weight.logicShape;
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Const";
  formatter.Description() =
      std::string("(") + GetDataKindName(static_cast<StorageDataKind>(op.params.constant.dstDataKind)) + ")";
  return true;
}

}  // namespace const_rules

void RegisterConstDefinition() {
  using namespace const_rules;
  RegisterOperatorDefinition(OperatorKind::Const, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
