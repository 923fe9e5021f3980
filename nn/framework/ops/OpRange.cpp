/*
 * Sizes the one-dimensional output of a range operator from the values of its three inputs.
 * Because the length depends on data and not on shapes, all three tensors must be readable while
 * shapes are calculated. The count itself comes from ComputeRangeCount; the rule here prepares its
 * arguments and turns its status into a log line or a refusal.
 */
#include "nn/framework/ops/OpRange.h"

#include "nn/framework/ops/RangeCount.h"
#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

namespace range_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "Range", 3)) return false;
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 3 || op.outputs.size() != 1) return false;
  const DnnTensorParams startParams = calculator.Operand(op.inputs[0]).tensorParams;
  if (startParams.HasUnknownDim()) {
    DRAV_LOG(Error) << "Range op empty input";
    return false;
  }
  const void* values[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[i]);
    // Each input must hold exactly one element of the first input's data kind, since the raw
    // pointers are passed on with that single kind.
    if (tensor == nullptr || tensor->mDataKind != startParams.dataKind || tensor->mShape.Count(0) != 1 ||
        tensor->Data() == nullptr) {
      return false;
    }
    values[i] = tensor->Data();
  }
  int32_t n = 0;
  switch (ComputeRangeCount(startParams.dataKind, values[0], values[1], values[2], n)) {
    case RangeCountStatus::Ok: break;
    case RangeCountStatus::ZeroDelta: DRAV_LOG(Error) << "Range op delta is 0"; return false;
    case RangeCountStatus::Overflow: DRAV_LOG(Error) << "Range op count out of range"; return false;
    default: return false;
  }
  // An empty range is refused, so the output has at least one element.
  if (n < 1) return false;
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  // Clears any quantisation state left on the output operand before its new shape is set.
  output.isQuantized = 0;
  output.quant.Reset();
  output.logicShape = TensorShape({n});
  return true;
}

// Refuses each layout conversion it is asked about.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetOperatorKindName(op.kind);
  formatter.Description().clear();
  return true;
}

}  // namespace range_rules

void RegisterRangeDefinition() {
  using namespace range_rules;
  // The first slot is null because there is no param check to register for this operator.
  RegisterOperatorDefinition(OperatorKind::Range, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
