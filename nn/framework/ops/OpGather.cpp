/*
 * Checks a Gather operator and derives its output shape: the data's dims, with the one at the axis
 * replaced by the dims of the indices. RegisterGatherDefinition registers the five rules together;
 * the record check sees the parameters alone, the data kind and shape rules see the whole
 * operator. Both of these ask the same helper where the indices come from, so they expect the same
 * operand counts.
 */
#include "nn/framework/ops/OpGather.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace gather_rules {

// The record's flag: nonzero takes the indices from input 1, zero from the
// operator's weight (the data is input 0 either way).
bool indicesFromInput(const DnnOperator& op) { return op.params.gather.dataFromInput != 0; }

// The input's rank is not known here, so the axis is held only to the range of the largest rank;
// shapes resolves it against the real one.
bool isValid(const DnnOperatorParams& params) {
  if (params.gather.axis < -MaxTensorDim || params.gather.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const size_t inputs = indicesFromInput(op) ? 2 : 1;
  if (op.inputs.size() != inputs) {
    DRAV_LOG(Error) << "Gather op #inputs != " << inputs;
    return false;
  }
  if (!indicesFromInput(op) && op.weights.size() != 1) {
    DRAV_LOG(Error) << "Gather op #weights != 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Gather op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const bool fromInput = indicesFromInput(op);
  if (op.inputs.size() != (fromInput ? 2u : 1u) || op.outputs.size() != 1) return false;
  if (!fromInput && op.weights.size() != 1) return false;
  const DnnTensorParams data = calculator.Operand(op.inputs[0]).tensorParams;
  const DnnTensorParams indices =
      fromInput ? calculator.Operand(op.inputs[1]).tensorParams : calculator.Weight(op.weights[0]).tensorParams;
  if (data.HasUnknownDim() || indices.HasUnknownDim()) {
    DRAV_LOG(Error) << "Gather op empty input";
    return false;
  }
  // Rank 0 has to be refused before the modulo below, which divides by r. Adding r first turns a
  // negative axis into a position: r = 4 and axis = -1 give (4 - 1) % 4 = 3.
  const int32_t r = data.logicShape.Dim();
  if (r < 1 || r > MaxTensorDim) return false;
  // An axis below -rank would wrap to a negative position.
  const int32_t k = (r + op.params.gather.axis) % r;
  if (k < 0) {
    DRAV_LOG(Error) << "Gather op illegal axis";
    return false;
  }
  const int32_t q = indices.logicShape.Dim();
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  output.logicShape = data.logicShape;
  // The three loops below write k + q + (r - 1 - k) = q + r - 1 dims, so the bound must hold
  // before shape is filled.
  if (q + r - 1 < 0 || q + r - 1 > MaxTensorDim) {
    DRAV_LOG(Error) << "Gather op illegal output dimension";
    return false;
  }
  TensorShape shape;
  shape.mSize = q + r - 1;
  int32_t j = 0;
  // Data [5, 6, 7], axis 1 and indices [2, 3] give 5, then 2 and 3, then 7: [5, 2, 3, 7]. Rank-0
  // indices add nothing, so the axis just disappears: [5, 7].
  for (int32_t i = 0; i < k; ++i) shape[j++] = data.logicShape[i];
  for (int32_t i = 0; i < q; ++i) shape[j++] = indices.logicShape[i];
  for (int32_t i = k + 1; i < r; ++i) shape[j++] = data.logicShape[i];
  output.logicShape = shape;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Gather";
  formatter.Description() = "axis=" + std::to_string(op.params.gather.axis);
  return true;
}

}  // namespace gather_rules

void RegisterGatherDefinition() {
  using namespace gather_rules;
  RegisterOperatorDefinition(OperatorKind::Gather, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
