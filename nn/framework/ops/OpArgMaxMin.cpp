/*
 * Defines the rules of an index search along one axis: the output shape drops that axis, or keeps
 * it with length 1, and the output kind is s64 whatever the input holds. The record check can only
 * bound the axis by MaxTensorDim, since it sees no shape; the shape rule tests it again against
 * the real rank.
 */
#include "nn/framework/ops/OpArgMaxMin.h"

#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace argmaxmin_rules {

bool isValid(const DnnOperatorParams& params) {
  const int32_t axis = params.argMaxMin.axis;
  if (axis < -MaxTensorDim || axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "ArgMaxMin", 1)) return false;
  auto& operands = calculator.ReadWriteOperands();
  operands[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind = StorageDataKind::S64;
  // Every input kind shares one kernel.
  calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "ArgMaxMin op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  const int32_t axis = op.params.argMaxMin.axis;
  // A rank-0 input has no axis to search, and an axis below -rank names
  // none: both would leave the kernel without a defined dim.
  if (rank == 0 || axis < -rank) {
    DRAV_LOG(Error) << "ArgMaxMin op illegal axis";
    return false;
  }
  // A negative axis counts from the end: for rank 4, axis -1 gives (4 - 1) % 4 = 3. Adding the
  // rank first matters, because % on a negative number would give a negative position.
  const int32_t k = (rank + axis) % rank;
  const bool keepDims = op.params.argMaxMin.keepDims != 0;
  DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
  TensorShape shape;
  for (int32_t i = 0; i < rank; ++i) {
    if (i != k) {
      // mSize serves as the write position and so ends up as the output rank: [2, 5, 7] with axis
      // 1 becomes [2, 7], or [2, 1, 7] with keepDims.
      shape.mDims[shape.mSize++] = input.logicShape[i];
    } else if (keepDims) {
      shape.mDims[shape.mSize++] = 1;
    }
  }
  output.logicShape = shape;
  output.dataKind = StorageDataKind::S64;
  // Counts one comparison per input element, not per output element.
  if (calculator.WithCounters()) calculator.Counters().numComp += ElementCountSaturated(input.logicShape);
  return true;
}

// Refuses every move, so the axis in the record goes on naming the same dim.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ArgMaxMinParams& p = op.params.argMaxMin;
  formatter.Title() = p.isArgMax != 0 ? "ArgMax" : "ArgMin";
  formatter.Description() =
      "keepDims=" + std::to_string(static_cast<int>(p.keepDims)) + ", axes=" + std::to_string(p.axis);
  return true;
}

}  // namespace argmaxmin_rules

void RegisterArgMaxMinDefinition() {
  using namespace argmaxmin_rules;
  RegisterOperatorDefinition(OperatorKind::ArgMaxMin, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
