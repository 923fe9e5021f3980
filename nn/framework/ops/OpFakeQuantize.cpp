/*
 * Supplies the FakeQuantize rules and registers them as one table. The output takes over the
 * input's tensor parameters, since quantizing and dequantizing changes values but not shape. The
 * axis in the parameters is the one thing tied to the layout, so the layout rule rewrites it when
 * the layout kind changes.
 */
#include "nn/framework/ops/OpFakeQuantize.h"

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/TensorLayout.h"
#include "nn/framework/runtime/TensorParams.h"

namespace drav {

namespace fakequantize_rules {

bool isValid(const DnnOperatorParams& params) {
  const FakeQuantizeParams& p = params.fakeQuantize;
  // A temporary carrying only the bit depth, which lets the shared check decide which depths are
  // legal.
  DnnQuantParams quant;
  quant.bitDepth = p.bitDepth;
  if (!DnnQuantParams::IsBitDepthValid(quant)) return false;
  // The rank is unknown here, so the axis is held only to the widest possible range; negative
  // values are allowed.
  if (p.axis < -MaxTensorDim || p.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  if (p.numScaleAndZeroPoints <= 0) {
    DRAV_LOG(Error) << "Illegal parameter: numScaleAndZeroPoints MUST > 0";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return rules::expectOneOutput(op, "FakeQuantize", 1) && calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "FakeQuantize op empty input";
    return false;
  }
  calculator.Operand(op.outputs[0]).tensorParams = input;
  if (calculator.WithCounters()) {
    const int64_t n = ElementCountSaturated(input.logicShape);
    DnnOpCounters& c = calculator.Counters();
    // Per element this counts two comparisons, two additions, one division and one multiplication.
    // Ten elements add 20, 20, 10 and 10.
    c.numComp += 2 * n;
    c.numAdd += 2 * n;
    c.numDiv += n;
    c.numMul += n;
    rules::addOperandBytes(calculator, op);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  // With the layout kind unchanged the axis still names the same dim, so nothing is converted.
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  // The converted axis goes into a local first. If either test below refuses the move, the
  // operator keeps its old axis.
  int32_t axis = 0;
  if (!converter.ConvertAxis(op.params.fakeQuantize.axis, axis)) return false;
  // Per-axis scales cannot follow a channel split into blocks.
  if (IsBlockedLayoutKind(converter.NewHash().layoutKind)) return false;
  op.params.fakeQuantize.axis = axis;
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator&) {
  formatter.Title() = "FakeQuantize";
  formatter.Description().clear();
  return true;
}

}  // namespace fakequantize_rules

void RegisterFakeQuantizeDefinition() {
  using namespace fakequantize_rules;
  RegisterOperatorDefinition(OperatorKind::FakeQuantize, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
