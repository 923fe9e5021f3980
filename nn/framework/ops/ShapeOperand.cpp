/*
 * Fetches a target shape either from a constant weight or from the current data of input 1, with
 * the number of inputs deciding which. Both routes end in the ShapeValues conversion without
 * saturation, so they treat 64-bit values alike.
 */
#include "nn/framework/ops/ShapeOperand.h"

#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operands.h"

namespace drav {

bool ReadShapeOperand(DnnShapeCalculator& calculator, const DnnOperator& op, const char* kind, const char* what,
                      TensorShape& shape) {
  if (op.inputs.size() == 1) {
    if (op.weights.size() != 1) return false;
    // The values are read below, so the operator must not be marked as free to release its weight
    // data.
    DRAV_CHECK(!op.mCanReleaseWeightsData);
    CpuBufferTensor view;
    if (!calculator.Weight(op.weights[0]).GetTensorView(view, false)) return false;
    // The order matters: the rank is checked before dimension 0 is read, and the conversion runs
    // last.
    if (!view.IsAllocated() || view.mShape.Dim() != 1 || view.mShape[0] > TensorShape::MaxSize ||
        !ConvertShapeValues(shape, view.Data(), view.mShape[0], view.mDataKind, false)) {
      DRAV_LOG(Error) << kind << " op illegal " << what;
      return false;
    }
    return true;
  }
  if (op.shapeCalcMode != 1) {
    DRAV_LOG(Error) << kind << " op illegal shapeCalcMode";
    return false;
  }
  const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[1]);
  if (tensor == nullptr || !ReadShapeFromTensor(shape, *tensor, false)) {
    DRAV_LOG(Error) << kind << " op illegal " << what;
    return false;
  }
  return true;
}

}  // namespace drav
