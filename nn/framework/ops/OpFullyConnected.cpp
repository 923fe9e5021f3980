/*
 * Supplies the FullyConnected rules and registers them as one table. The shape rule treats the
 * dims from the axis onward as one input vector, whose length must equal numInputs, and replaces
 * them with a single dim of numOutputs. Dims before the axis are kept and act as the batch. For s8
 * storage it also checks the quantization of input, output and weight, so those must be in place
 * before it runs.
 */
#include "nn/framework/ops/OpFullyConnected.h"

#include <vector>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav {

namespace fully_connected_rules {

// Judges the record alone, beginning with the fused activation. The axis is limited by the largest
// rank here and by the real rank in the shape rule.
bool isValid(const DnnOperatorParams& params) {
  const FullyConnectedParams& p = params.fullyConnected;
  if (!IsActivationRecordValid(p.fusedActivationParams)) return false;
  if (p.numInputs < 1) {
    DRAV_LOG(Error) << "Illegal parameter: numInputs  should >= 1";
    return false;
  }
  if (p.numOutputs < 1) {
    DRAV_LOG(Error) << "Illegal parameter: numOutputs should >= 1";
    return false;
  }
  if (p.axis < -MaxTensorDim || p.axis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1) {
    DRAV_LOG(Error) << "FullyConnected op #inputs != 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "FullyConnected op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

// A bit depth of 0 marks quantization parameters that were not set.
bool hasQuant(const DnnTensorParams& params) { return params.quant.bitDepth != 0; }

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const FullyConnectedParams& p = op.params.fullyConnected;
  if (op.weights.empty()) {
    DRAV_LOG(Error) << "FullyConnected op #weight < 1";
    return false;
  }
  // A copy, so the dims read below stay as they were when the output shape is written.
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  // These conditions apply only once the chosen storage is s8; with other storage, quantization
  // parameters may be absent.
  if (op.physcLayoutsHash.dataKind == StorageDataKind::S8) {
    const DnnTensorParams& output = calculator.Operand(op.outputs[0]).tensorParams;
    const DnnTensorParams& weight = calculator.Weight(op.weights[0]).tensorParams;
    if (!hasQuant(input) || !hasQuant(output) || !hasQuant(weight)) {
      DRAV_LOG(Error) << "FullyConnected op missing quantize params";
      return false;
    }
    // Input and output need exactly one scale and zero point each. The weight's count is not
    // limited here, only its zero points.
    if (input.quant.numScaleAndZeroPoints != 1 || output.quant.numScaleAndZeroPoints != 1) {
      DRAV_LOG(Error) << "FullyConnected op requires per-tensor quantization for input/output";
      return false;
    }
    if (!DnnQuantParams::IsSymmetric(weight.quant)) {
      DRAV_LOG(Error) << "FullyConnected op requires zeroPoints to be zeros for weight";
      return false;
    }
  }
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "FullyConnected op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  if (rank < 1 || rank > MaxTensorDim) return false;
  // Below -rank no dim is left to start the flattening at.
  if (rank + p.axis < 0) {
    DRAV_LOG(Error) << "FullyConnected op illegal axis";
    return false;
  }
  // Turns a negative axis into its index: at rank 4, -3 becomes 1. The tests above rule out a zero
  // divisor and a negative sum.
  const int32_t a = (rank + p.axis) % rank;
  int64_t inner = 1;
  for (int32_t i = a; i < rank; ++i) inner *= input.logicShape[i];
  // The flattened length must match the weight's input side. An input of {2, 3, 4, 5} with axis 1
  // gives 3 * 4 * 5 = 60, so numInputs must be 60.
  if (inner != p.numInputs) {
    DRAV_LOG(Error) << "FullyConnected op illegal weight shape";
    return false;
  }
  TensorShape outShape;
  // The kept dims plus one. The example above with 10 outputs becomes {2, 10}; an axis of 0 keeps
  // none and leaves a single dim.
  outShape.mSize = a + 1;
  for (int32_t i = 0; i < a; ++i) outShape[i] = input.logicShape[i];
  outShape[a] = p.numOutputs;
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = outShape;
  if (calculator.WithCounters()) {
    int64_t outer = 1;
    // A dim below 1 counts as 1, so it does not cancel the whole cost, and the product saturates
    // instead of wrapping.
    for (int32_t i = 0; i < a; ++i) outer = MulSaturated(outer, std::max(input.logicShape[i], 1));
    DnnOpCounters cost;
    cost.numMacc = 1;
    // Each output value takes numInputs multiply-accumulates: 2 rows, 60 inputs and 10 outputs
    // make 1200.
    calculator.Counters().AddScaled(cost, MulSaturated(MulSaturated(outer, p.numInputs), p.numOutputs));
    AddActivationCounts(calculator.Counters(), p.fusedActivationParams, outShape);
    // Stands in when the calculator has no read-only operands, because the byte count takes a
    // reference and a null pointer cannot be dereferenced. Being static, it is built once.
    static const std::vector<DnnROOperand> kNoWeights;
    const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
    calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
  }
  return true;
}

// The axis names a logical dim and is not converted, so only a move that
// keeps the layout kind (or only turns the data to s8) is accepted.
bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator&) {
  const DnnPhyscLayout& oldHash = converter.OldHash();
  const DnnPhyscLayout& newHash = converter.NewHash();
  if (newHash.layoutKind == oldHash.layoutKind) return true;
  // The data kind must actually change to s8. Data already in s8 that would move to another layout
  // kind is refused.
  return newHash.dataKind != oldHash.dataKind && newHash.dataKind == StorageDataKind::S8;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const FullyConnectedParams& p = op.params.fullyConnected;
  std::string title = "FullyConnected";
  // The activation is named in the title only when one is fused.
  if (p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None)) {
    title += " (+) ";
    title += GetActivationKindName(p.fusedActivationParams.activationKind);
  }
  formatter.Title() = title;
  formatter.Description() = "numIn=" + std::to_string(p.numInputs) + ", numOut=" + std::to_string(p.numOutputs);
  return true;
}

}  // namespace fully_connected_rules

void RegisterFullyConnectedDefinition() {
  using namespace fully_connected_rules;
  RegisterOperatorDefinition(OperatorKind::FullyConnected, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
