/*
 * Fills a tensor with one value, where the main work is finding the output's shape. That shape is
 * read from the contents of a one-dimensional weight or of an input tensor, not from their dims,
 * so the data must be available when shapes are calculated. With neither present the output keeps
 * a default-constructed shape. The fill value is stored twice, as a float and as an integer, and
 * the value's kind says which one counts.
 */
#include "nn/framework/ops/OpConstOfShape.h"

#include <cmath>
#include <sstream>

#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace const_of_shape_rules {

bool isValid(const DnnOperatorParams& params) {
  const ConstOfShapeParams& p = params.constOfShape;
  // Only float kinds use value; for the others intValue is the fill, so a non-finite value is
  // ignored.
  if (IsFloatFillKind(p.valueDataKind) && !std::isfinite(p.value)) {
    DRAV_LOG(Error) << "Illegal parameter: value MUST BE finite";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const uint32_t kind = op.params.constOfShape.valueDataKind;
  if (kind >= StorageDataKindCount) return false;
  if (op.inputs.size() > 1) {
    DRAV_LOG(Error) << "ConstOfShape op #inputs > 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "ConstOfShape op #outputs != 1";
    return false;
  }
  calculator.ReadWriteOperands()[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind =
      static_cast<StorageDataKind>(kind);
  calculator.SetDeducedDataKind(static_cast<int32_t>(StorageDataKind::Any));
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() > 1 || op.outputs.size() != 1) return false;
  TensorShape shape;
  if (op.inputs.empty()) {
    // An input takes precedence: weights are looked at only when there are no inputs, and then at
    // most one is allowed.
    if (op.weights.size() > 1) return false;
    if (op.weights.size() == 1) {
      // The weight's data is read below, so it must not yet be open to release.
      DRAV_CHECK(!op.mCanReleaseWeightsData);
      CpuBufferTensor view;
      if (!calculator.Weight(op.weights[0]).GetTensorView(view, false)) return false;
      // The weight must be a list of dims: values 2, 3, 4 in a tensor of shape [3] give the output
      // shape [2,3,4]. Its length is bounded before conversion because each value fills one slot
      // of shape.
      if (!view.IsAllocated() || view.mShape.Dim() != 1 || view.mShape[0] > TensorShape::MaxSize ||
          !ConvertShapeValues(shape, view.Data(), view.mShape[0], view.mDataKind, false)) {
        DRAV_LOG(Error) << "ConstOfShape op illegal shape";
        return false;
      }
    }
  } else {
    // A shape held in an input is known only from that tensor's contents, so this path requires
    // mode 1 and a current tensor to read.
    if (op.shapeCalcMode != 1) {
      DRAV_LOG(Error) << "ConstOfShape op illegal shapeCalcMode";
      return false;
    }
    const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[0]);
    if (tensor == nullptr || !ReadShapeFromTensor(shape, *tensor, false)) {
      DRAV_LOG(Error) << "ConstOfShape op illegal shape";
      return false;
    }
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = shape;
  return true;
}

bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ConstOfShapeParams& p = op.params.constOfShape;
  formatter.Title() = "ConstOfShape";
  std::ostringstream desc;
  desc << "value=";
  if (IsFloatFillKind(p.valueDataKind)) {
    desc << p.value;
  } else {
    desc << p.intValue;
  }
  desc << "(" << GetDataKindName(static_cast<StorageDataKind>(p.valueDataKind)) << ")";
  formatter.Description() = desc.str();
  return true;
}

}  // namespace const_of_shape_rules

void RegisterConstOfShapeDefinition() {
  using namespace const_of_shape_rules;
  RegisterOperatorDefinition(OperatorKind::ConstOfShape, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
