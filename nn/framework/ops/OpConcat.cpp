/*
 * Joins one or more inputs along one axis, whose output size is the sum of the inputs' sizes
 * there. The parameter check can only bound the axis, and the shape rule later folds it into the
 * actual rank. Where a layout change moves the dims, the layout rule rewrites the axis in the
 * operator's own parameters, so rules that run afterwards see the converted one.
 */
#include "nn/framework/ops/OpConcat.h"

#include <limits>
#include <string>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace concat_rules {

// The rank is not known here, so the axis is held only to the widest range a tensor could have.
bool isValid(const DnnOperatorParams& params) {
  if (params.concat.axis < -MaxTensorDim || params.concat.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.empty()) {
    DRAV_LOG(Error) << "Concat op #inputs == 0";
    return false;
  }
  if (op.inputs.size() == 1) DRAV_LOG(Warning) << "Concat op #inputs == 1";
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Concat op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.empty() || op.outputs.size() != 1) return false;
  int32_t rank = 0;
  size_t largest = 0;
  for (size_t i = 0; i < op.inputs.size(); ++i) {
    const int32_t r = calculator.Operand(op.inputs[i]).tensorParams.logicShape.Dim();
    if (r < 0) return false;
    if (r > rank) {
      rank = r;
      largest = i;
    }
  }
  if (rank == 0 || rank > MaxTensorDim) return false;
  // The other dims are compared with the first input whose dims are all known. If there is none,
  // the input of highest rank stands in.
  size_t reference = largest;
  for (size_t i = 0; i < op.inputs.size(); ++i) {
    if (!calculator.Operand(op.inputs[i]).tensorParams.HasUnknownDim()) {
      reference = i;
      break;
    }
  }
  const TensorShape ref = calculator.Operand(op.inputs[reference]).tensorParams.logicShape;
  // A negative axis counts from the end: -1 at rank 4 gives (4 - 1) % 4 = 3. The remainder can
  // still be negative for an axis far below -rank, which the next line refuses.
  const int32_t k = (rank + op.params.concat.axis) % rank;
  if (k < 0) return false;
  TensorShape output;
  output.mSize = rank;
  for (int32_t j = 0; j < rank; ++j) output[j] = j < ref.Dim() ? ref[j] : 0;
  output[k] = 0;
  // Summed in 64 bits, so two dims of 2000000000 give 4000000000 and are refused below instead of
  // wrapping.
  int64_t joined = 0;
  for (size_t i = 0; i < op.inputs.size(); ++i) {
    const DnnTensorParams& in = calculator.Operand(op.inputs[i]).tensorParams;
    const bool unknown = in.HasUnknownDim();
    for (int32_t j = 0; j < in.logicShape.Dim(); ++j) {
      if (j == k) {
        // An input with unknown dims still adds its size here but skips the comparison below.
        // Shapes [2,3,4] and [2,5,4] on axis 1 give [2,8,4].
        joined += in.logicShape[j];
      } else if (!unknown && (j >= ref.Dim() || in.logicShape[j] != ref[j])) {
        DRAV_LOG(Error) << "Concat op inputs[" << i << "] has different shape";
        return false;
      }
    }
  }
  if (joined > std::numeric_limits<int32_t>::max()) {
    DRAV_LOG(Error) << "Concat op joined dim too large";
    return false;
  }
  output[k] = static_cast<int32_t>(joined);
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  TensorLayoutKind oldCanonical = TensorLayoutKind::NoLayout;
  TensorLayoutKind newCanonical = TensorLayoutKind::NoLayout;
  if (!converter.GetCanonicalLayouts(oldCanonical, newCanonical)) return false;
  // With the same canonical layout on both sides the dims keep their positions, so the axis
  // stands.
  if (oldCanonical == newCanonical) return true;
  int32_t axis = 0;
  // Converted into a local first, so a failure leaves the operator's axis as it was.
  if (!converter.ConvertAxis(op.params.concat.axis, axis)) return false;
  op.params.concat.axis = axis;
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = "Concat";
  formatter.Description() = "axis=" + std::to_string(op.params.concat.axis);
  return true;
}

}  // namespace concat_rules

void RegisterConcatDefinition() {
  using namespace concat_rules;
  RegisterOperatorDefinition(OperatorKind::Concat, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
