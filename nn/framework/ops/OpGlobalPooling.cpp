/*
 * Defines pooling over all spatial positions: the output keeps the input's rank, N and C, and
 * every other dim becomes 1. The shape rule turns each side's layout into axis positions through
 * placingLayout and positions, then carries N and C from the input's places to the output's.
 * Because the two sides are resolved separately, their layouts may differ. The cost is added only
 * when the calculator keeps counters.
 */
#include "nn/framework/ops/OpGlobalPooling.h"

#include <string>
#include <vector>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/ops/OpPooling.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/ShapeCalculator.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace global_pooling_rules {

// The fused activation and the pooling kind must both be valid; the first failure ends the check.
bool isValid(const DnnOperatorParams& params) {
  return IsActivationRecordValid(params.globalPooling.fusedActivationParams) &&
         IsPoolingKindValid(params.globalPooling.poolingKind);
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1) {
    DRAV_LOG(Error) << "GlobalPooling op #inputs != 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "GlobalPooling op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

// The layout that places the axes of a `rank` tensor: the kind itself at
// ranks 4 and 5, the 3-D kind of its family at rank 3.
TensorLayoutKind placingLayout(TensorLayoutKind kind, int32_t rank) {
  return rank == 3 ? GetLayoutKindForRank(3, kind) : kind;
}

// Fills pos in the fixed order N, C, D, H, W and fails if an axis the rank needs has no place in
// the layout. Spatial axes the rank lacks get -1: `first` is 2 at rank 5, 3 at rank 4 (no D) and 4
// at rank 3 (only W). NCHW at rank 4 therefore gives {0, 1, -1, 2, 3}.
bool positions(TensorLayoutKind kind, int32_t rank, int32_t pos[5]) {
  static constexpr LayoutAxis kAxes[5] = {LayoutAxis::N, LayoutAxis::C, LayoutAxis::D, LayoutAxis::H, LayoutAxis::W};
  const int32_t first = rank == 5 ? 2 : (rank == 4 ? 3 : 4);
  for (int32_t i = 0; i < 5; ++i) {
    if (i >= 2 && i < first) {
      pos[i] = -1;
      continue;
    }
    pos[i] = GetLayoutAxisPosition(kind, kAxes[i]);
    if (pos[i] < 0 || pos[i] >= rank) return false;
  }
  return true;
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const GlobalPoolingParams& p = op.params.globalPooling;
  const TensorLayoutKind inLayout = SelectPhyscLayout(op.inLayouts, 0).layoutKind;
  const TensorLayoutKind outLayout = SelectPhyscLayout(op.outLayouts, 0).layoutKind;
  if (!IsCanonicalLayoutKind(inLayout) || !IsCanonicalLayoutKind(outLayout)) {
    DRAV_LOG(Error) << "GlobalPooling op illegal input/output layout";
    return false;
  }
  // The kind is tested again here because GetPoolingCost takes it further down.
  if (p.poolingKind >= PoolingKindCount) {
    DRAV_LOG(Error) << "GlobalPooling op illegal pooling";
    return false;
  }
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "GlobalPooling op empty input";
    return false;
  }
  const int32_t rank = input.logicShape.Dim();
  // placingLayout and positions handle just ranks 3 to 5, so other ranks must be gone before they
  // are called.
  if (rank < 3 || rank > 5) {
    DRAV_LOG(Error) << "GlobalPooling op unsupported tensor dim: " << rank;
    return false;
  }
  int32_t inPos[5];
  const TensorLayoutKind inPlacing = placingLayout(inLayout, rank);
  if (inPlacing == NoLayoutKindForRank || !positions(inPlacing, rank, inPos)) {
    if (rank == 3) return false;
    DRAV_LOG(Error) << "GlobalPooling op illegal input layout";
    return false;
  }
  int32_t outPos[5];
  const TensorLayoutKind outPlacing = placingLayout(outLayout, rank);
  if (outPlacing == NoLayoutKindForRank || !positions(outPlacing, rank, outPos)) {
    if (rank == 3) return false;
    DRAV_LOG(Error) << "GlobalPooling op illegal output layout";
    return false;
  }
  // Starting from the input's shape gives the output the same rank; the loop then sets the dims to
  // 1 before N and C are put back. Input [2, 8, 8, 16] in NHWC with an NCHW output reads N at 0
  // and C at 3, writes them at 0 and 1, and gives [2, 16, 1, 1].
  TensorShape outShape = input.logicShape;
  for (int32_t i = 0; i < rank; ++i) outShape[i] = 1;
  outShape[outPos[0]] = input.logicShape[inPos[0]];
  outShape[outPos[1]] = input.logicShape[inPos[1]];
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = outShape;
  if (calculator.WithCounters()) {
    // Pooling is charged per input element, the fused activation on the output shape, since it
    // runs on the pooled values.
    const int64_t count = ElementCountSaturated(input.logicShape);
    calculator.Counters().AddScaled(GetPoolingCost(p.poolingKind), count);
    AddActivationCounts(calculator.Counters(), p.fusedActivationParams, outShape);
    // ReadOnlyOperands may return null; the static empty list then stands in, and the conditional
    // picks one of two existing vectors without copying either.
    static const std::vector<DnnROOperand> kNoWeights;
    const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
    calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
  }
  return true;
}

// Any layout change is accepted with the operator left as it is, because shapes looks up N and C
// in each side's layout.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return true; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const GlobalPoolingParams& p = op.params.globalPooling;
  std::string title = std::string("GlobalPooling") + GetPoolingKindName(p.poolingKind);
  if (p.fusedActivationParams.activationKind != static_cast<uint32_t>(ActivationKind::None)) {
    title += " (+) ";
    title += GetActivationKindName(p.fusedActivationParams.activationKind);
  }
  formatter.Title() = title;
  formatter.Description().clear();
  return true;
}

}  // namespace global_pooling_rules

void RegisterGlobalPoolingDefinition() {
  using namespace global_pooling_rules;
  RegisterOperatorDefinition(OperatorKind::GlobalPooling, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
