/*
 * Holds the rules for two opposite operators that drop or add dims of size 1, sharing one
 * parameter struct, one parameter check and one text rule. Both take their axes from the
 * parameters when the list is non-empty and otherwise may read them from input 1, which needs
 * shapeCalcMode 1. They differ in what an axis refers to: Squeeze counts positions in the input,
 * Unsqueeze in the output. Each builds the new shape in a local and writes it to the output
 * operand last, so a refusal leaves that operand alone.
 */
#include "nn/framework/ops/OpSqueeze.h"

#include <set>
#include <sstream>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

namespace squeeze_rules {

bool isValid(const DnnOperatorParams& params) {
  // An empty list is valid, since it has a meaning of its own in both shape rules.
  if (params.squeeze.axes.count > DimArray::Capacity) {
    DRAV_LOG(Error) << "Illegal parameter: axes dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return true;
}

// An out-of-range layout kind goes to DRAV_CHECK and not to a false return, so the shape rules do
// not treat it as an ordinary refusal.
void checkOutputLayout(const DnnOperator& op) {
  const int32_t layoutKind = static_cast<int32_t>(SelectPhyscLayout(op.outLayouts, 0).layoutKind);
  DRAV_CHECK(layoutKind >= 0 && layoutKind < TensorLayoutKindCount);
}

// The axes from input 1's current data: an allocated rank-1 tensor of s32
// or s64 (low 32 bits) with at most 8 values.
bool axesFromInput(DnnShapeCalculator& calculator, const DnnOperator& op, DimArray& axes) {
  const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[1]);
  TensorShape values;
  if (tensor == nullptr || !ReadShapeFromTensor(values, *tensor, false)) return false;
  axes.count = static_cast<uint32_t>(values.Dim());
  for (int32_t i = 0; i < values.Dim(); ++i) axes.values[i] = values[i];
  return true;
}

bool squeezeDataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Squeeze op #inputs != 1 or 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Squeeze op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool squeezeShapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if ((op.inputs.size() != 1 && op.inputs.size() != 2) || op.outputs.size() != 1) return false;
  checkOutputLayout(op);
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Squeeze op empty input";
    return false;
  }
  DimArray axes = op.params.squeeze.axes;
  // Axes in the parameters take precedence, and a second input is then not read. With neither
  // source the list stays empty, which selects the dims of size 1 below.
  if (axes.count == 0 && op.inputs.size() == 2) {
    if (op.shapeCalcMode != 1) {
      DRAV_LOG(Error) << "Squeeze op illegal shapeCalcMode";
      return false;
    }
    if (!axesFromInput(calculator, op, axes)) {
      DRAV_LOG(Error) << "Squeeze op illegal axes";
      return false;
    }
  }
  const int32_t r = input.logicShape.Dim();
  std::set<int32_t> set;
  if (!CollectAxes(set, axes, r)) {
    DRAV_LOG(Error) << "Squeeze op illegal axis";
    return false;
  }
  TensorShape output;
  for (int32_t i = 0; i < r; ++i) {
    const int32_t dim = input.logicShape[i];
    // An empty set drops every dim equal to 1; otherwise the listed positions are dropped and must
    // be 1. For 1x3x1x5, no axes gives 3x5, axis 0 gives 3x1x5, and axis 1 is refused because that
    // dim is 3.
    if (set.empty() ? dim == 1 : set.count(i) != 0) {
      if (dim != 1) {
        DRAV_LOG(Error) << "Squeeze op input shape[" << i << "] must be 1";
        return false;
      }
      continue;
    }
    // Kept dims are appended in order, which relies on a new TensorShape starting with mSize 0.
    output.mDims[output.mSize++] = dim;
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  return true;
}

bool unsqueezeDataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  // Unlike Squeeze, Unsqueeze has no default for missing axes: an empty list makes the second
  // input compulsory, and a non-empty list rules it out. The shape rule repeats this test.
  const size_t expected = op.params.squeeze.axes.count == 0 ? 2 : 1;
  if (!rules::expectOneOutput(op, "Unsqueeze", expected)) return false;
  return calculator.PropagateFirstInputKind(op);
}

bool unsqueezeShapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const size_t expected = op.params.squeeze.axes.count == 0 ? 2 : 1;
  if (op.inputs.size() != expected || op.outputs.size() != 1) return false;
  checkOutputLayout(op);
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Unsqueeze op empty input";
    return false;
  }
  DimArray axes = op.params.squeeze.axes;
  if (axes.count == 0) {
    if (op.shapeCalcMode != 1) {
      DRAV_LOG(Error) << "Unsqueeze op illegal shapeCalcMode";
      return false;
    }
    if (!axesFromInput(calculator, op, axes)) {
      DRAV_LOG(Error) << "Unsqueeze op illegal axes";
      return false;
    }
  }
  if (axes.count > DimArray::Capacity) return false;
  // Exact repeats merge here, so (0, 0) adds one dim. Two spellings of the same position, such as
  // -1 and 3 in a rank-4 output, stay separate and are caught further down.
  const std::set<int32_t> distinct(axes.values, axes.values + axes.count);
  const int32_t r = input.logicShape.Dim();
  const int32_t n = static_cast<int32_t>(distinct.size()) + r;
  // This limit also keeps the positions below within the fixed inserted array.
  if (n > MaxTensorDim) {
    DRAV_LOG(Error) << "Unsqueeze op illetal output dimension";
    return false;
  }
  bool inserted[MaxTensorDim] = {};
  for (const int32_t a : distinct) {
    // Axes are measured against the output rank n. For input 3x5 and axes (0, -1), n is 4, the
    // marked positions are 0 and 3, and the output is 1x3x5x1.
    if (a < -n || a >= n) {
      DRAV_LOG(Error) << "Unsqueeze op illegal axis";
      return false;
    }
    const int32_t position = a < 0 ? a + n : a;
    // If two axes met at one position, fewer than n - r places would be marked, and the final loop
    // would read more dims than the input has.
    if (inserted[position]) return false;
    inserted[position] = true;
  }
  TensorShape output;
  output.mSize = n;
  int32_t next = 0;
  for (int32_t i = 0; i < n; ++i) output[i] = inserted[i] ? 1 : input.logicShape[next++];
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  return true;
}

// Neither operator converts its axes, so a layout conversion is refused.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetOperatorKindName(op.kind);
  formatter.Description().clear();
  const DimArray& axes = op.params.squeeze.axes;
  if (axes.count > 0) {
    std::ostringstream desc;
    desc << "axes=(";
    for (uint32_t i = 0; i < axes.count && i < DimArray::Capacity; ++i) desc << (i > 0 ? "," : "") << axes.values[i];
    desc << ")";
    formatter.Description() = desc.str();
  }
  return true;
}

}  // namespace squeeze_rules

void RegisterSqueezeDefinitions() {
  using namespace squeeze_rules;
  RegisterOperatorDefinition(OperatorKind::Squeeze, {isValid, squeezeDataKinds, squeezeShapes, layouts, info});
  RegisterOperatorDefinition(OperatorKind::Unsqueeze, {isValid, unsqueezeDataKinds, unsqueezeShapes, layouts, info});
}

}  // namespace drav
