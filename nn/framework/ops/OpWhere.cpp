/*
 * Sets the rules for choosing between two values by a condition, with all three inputs broadcast
 * together. The condition does not affect the output's data kind but does take part in its shape.
 * The kind rule and the shape rule each write their own field of the output record.
 */
#include "nn/framework/ops/OpWhere.h"

#include "nn/framework/ops/Broadcasting.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace where_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "Where", 3)) return false;
  auto& operands = calculator.ReadWriteOperands();
  const auto kindOf = [&](int32_t idx) { return operands[static_cast<size_t>(idx)].tensorParams.dataKind; };
  // Booleans are stored as U8, so that is the kind tested for the condition.
  if (kindOf(op.inputs[0]) != StorageDataKind::U8) {
    DRAV_LOG(Error) << "Where op condition MUST BE bool!";
    return false;
  }
  const StorageDataKind x = kindOf(op.inputs[1]);
  // The two value inputs must agree exactly, as no conversion is made between them; their common
  // kind becomes the output's.
  if (x != kindOf(op.inputs[2])) {
    DRAV_LOG(Error) << "Where op incompatible input data types!";
    return false;
  }
  operands[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind = x;
  calculator.SetDeducedDataKind(static_cast<int32_t>(x));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 3 || op.outputs.size() != 1) return false;
  const TensorShape condition = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
  const TensorShape x = calculator.Operand(op.inputs[1]).tensorParams.logicShape;
  const TensorShape y = calculator.Operand(op.inputs[2]).tensorParams.logicShape;
  TensorShape values;
  TensorShape full;
  // The values are broadcast first and the condition is then broadcast with the result. With
  // condition 4x1, x 1x3 and y 1x1, values is 1x3 and full is 4x3.
  if (!BroadcastShapes(values, x, y) || !BroadcastShapes(full, condition, values)) {
    DRAV_LOG(Error) << "Where op incompatible shapes";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = full;
  return true;
}

// The inputs may differ in rank, and nothing here realigns them for another layout, so a
// conversion is refused.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "Where";
  formatter.Description().clear();
  return true;
}

}  // namespace where_rules

void RegisterWhereDefinition() {
  using namespace where_rules;
  RegisterOperatorDefinition(OperatorKind::Where, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
