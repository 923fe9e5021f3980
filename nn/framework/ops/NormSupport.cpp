/*
 * Holds the tests that normalisation rules run before they write an output: operand counts,
 * unknown dims, and the layouts of input 0 and output 0. A failed test logs one message that
 * begins with the caller's name and returns false, so a rule can stop at once without adding its
 * own text.
 */
#include "nn/framework/ops/NormSupport.h"

#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav::norm_rules {

bool CheckCountsAndPropagate(DnnDataKindCalculator& calculator, const DnnOperator& op, const char* name,
                             bool oneOrThreeInputs) {
  // Even with oneOrThreeInputs set, two inputs are refused. The data kind is passed on only after
  // both counts hold.
  if (!(op.inputs.size() == 1 || (oneOrThreeInputs && op.inputs.size() == 3))) {
    DRAV_LOG(Error) << name << (oneOrThreeInputs ? " op #inputs != 1 or 3" : " op #inputs != 1");
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << name << " op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool CheckKnownInput(const DnnTensorParams& input, const char* name) {
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << name << " op empty input";
    return false;
  }
  return true;
}

int64_t ElementCount(const TensorShape& shape) { return ElementCountSaturated(shape); }

bool CheckCanonicalLayouts(const DnnOperator& op, const char* name) {
  const TensorLayoutKind in = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
  const TensorLayoutKind out = SelectPhyscLayout(op.outLayouts, 0).layoutKind;
  if (!IsCanonicalLayoutKind(in) || !IsCanonicalLayoutKind(out)) {
    DRAV_LOG(Error) << name << " op illegal input/output layout";
    return false;
  }
  return true;
}

bool CheckImageInput(const DnnOperator& op, const DnnTensorParams& input, const char* name) {
  if (input.logicShape.Dim() != 4) {
    DRAV_LOG(Error) << name << " op input dim != 4";
    return false;
  }
  const TensorLayoutKind in = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
  // A negative position means the layout has no such axis, so a 4-D shape alone is not enough: a
  // layout without H, for example, is refused.
  for (LayoutAxis axis : {LayoutAxis::N, LayoutAxis::C, LayoutAxis::H, LayoutAxis::W}) {
    if (GetLayoutAxisPosition(in, axis) < 0) {
      DRAV_LOG(Error) << name << " op illegal input layout";
      return false;
    }
  }
  return true;
}

}  // namespace drav::norm_rules
