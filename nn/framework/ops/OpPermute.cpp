/*
 * Derives the shape of a tensor whose axes are reordered, and registers the rules around that.
 * Validation is split: the param check bounds just the number of orders, and the shape rule checks
 * their values once the input's rank is known. Since orders name axes by position, the layout rule
 * refuses a change of layout kind.
 */
#include "nn/framework/ops/OpPermute.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace permute_rules {

bool isValid(const DnnOperatorParams& params) {
  // Bounds the count so that the shape rule can index the fixed array; whether it equals the rank
  // is tested there.
  if (params.permute.orders.count > DimArray::Capacity) {
    DRAV_LOG(Error) << "Illegal parameter: orders dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "Permute", 1)) return false;
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const int32_t layoutKind = static_cast<int32_t>(SelectPhyscLayout(op.outLayouts, 0).layoutKind);
  DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Permute op empty input";
    return false;
  }
  const DimArray& orders = op.params.permute.orders;
  const int32_t r = input.logicShape.Dim();
  if (orders.count != 0 && orders.count != static_cast<uint32_t>(r)) {
    DRAV_LOG(Error) << "Permute op illegal dim of orders";
    return false;
  }
  TensorShape output = input.logicShape;
  for (int32_t i = 0; i < r; ++i) {
    // Without orders the axes are reversed: [2, 3, 4] becomes [4, 3, 2].
    if (orders.count == 0) {
      output[i] = input.logicShape[r - 1 - i];
      continue;
    }
    const int32_t from = orders.values[i];
    // The order is used as an index into the input shape, so its range is checked before the read.
    if (from < 0 || from >= r) {
      DRAV_LOG(Error) << "Permute op order MUST in [0, input dim)";
      return false;
    }
    // orders[i] names the input axis that lands at output position i: orders {0, 2, 1} turn [2, 3,
    // 4] into [2, 4, 3].
    output[i] = input.logicShape[from];
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator&) {
  // A change that keeps the layout kind, such as one of data kind alone, is accepted.
  return converter.NewHash().layoutKind == converter.OldHash().layoutKind;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Permute";
  std::string orders;
  // The second bound keeps the loop inside the array even for a record whose count is too large.
  for (uint32_t i = 0; i < op.params.permute.orders.count && i < DimArray::Capacity; ++i) {
    if (i != 0) orders += ",";
    orders += std::to_string(op.params.permute.orders.values[i]);
  }
  formatter.Description() = "orders=(" + orders + ")";
  return true;
}

}  // namespace permute_rules

void RegisterPermuteDefinition() {
  using namespace permute_rules;
  RegisterOperatorDefinition(OperatorKind::Permute, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
