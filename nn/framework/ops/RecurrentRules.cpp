/*
 * Checks a recurrent operator and derives its output shapes and cost from a RecurrentView, so that
 * one set of rules serves Rnn, Gru and Lstm. The record check stands apart from the operand
 * checks: IsValid looks at the view alone, while Operands and Shapes compare the operator's lists
 * with what the view's flags call for. Shapes relies on a direction that IsValid accepts, since it
 * picks activation members by it.
 */
#include "nn/framework/ops/RecurrentRules.h"

#include <string>

#include "nn/framework/ops/ActivationKinds.h"
#include "nn/framework/ops/OpActivation.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/Operands.h"

namespace drav::recurrent_rules {

bool IsValid(const RecurrentView& view) {
  for (const ActivationParams* activation : view.activations) {
    if (!IsActivationRecordValid(*activation)) return false;
  }
  // The cast makes a stored size of 2^31 or more negative, so it is refused together with 0.
  if (static_cast<int32_t>(view.hiddenSize) < 1) {
    DRAV_LOG(Error) << "Illegal parameter: Hidden size should >= 1";
    return false;
  }
  if (view.direction >= RnnDirectionKindCount) {
    DRAV_LOG(Error) << "Illegal parameter: direction MUST in [0, RnnDirectionKindCount)";
    return false;
  }
  return true;
}

bool DataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  return calculator.PropagateFirstInputKind(op);
}

namespace {

// Shared by Operands and Shapes, so Shapes can index the first input and output even if Operands
// has not run.
bool inputsAndOutputs(const DnnOperator& op, const RecurrentView& view) {
  const size_t expected = view.ExpectedInputs();
  if (op.inputs.size() != expected) {
    DRAV_LOG(Error) << view.name << " op #inputs != " << expected;
    return false;
  }
  const size_t maxOutputs = view.kind == OperatorKind::Lstm ? 3 : 2;
  if (op.outputs.empty() || op.outputs.size() > maxOutputs) {
    DRAV_LOG(Error) << view.name << " op illegal #outputs";
    return false;
  }
  return true;
}

}  // namespace

bool Operands(const DnnOperator& op, const RecurrentView& view) {
  if (!inputsAndOutputs(op, view)) return false;
  const size_t weights = view.ExpectedWeights();
  // Inputs must match exactly, but weights beyond the expected number are accepted.
  if (op.weights.size() < weights) {
    DRAV_LOG(Error) << view.name << " op #weights < " << weights;
    return false;
  }
  return true;
}

// Reads the input as [t, b, i]. Output 0 becomes [t, d, b, h], with a result for each step; any
// further output becomes [d, b, h], without the step axis. Costs are added only when the
// calculator carries counters.
bool Shapes(DnnShapeCalculator& calculator, const DnnOperator& op, const RecurrentView& view) {
  if (!inputsAndOutputs(op, view)) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << view.name << " op empty input";
    return false;
  }
  if (input.logicShape.Dim() != 3) return false;
  const int64_t t = input.logicShape[0];
  const int64_t b = input.logicShape[1];
  const int64_t i = input.logicShape[2];
  const int64_t h = static_cast<int32_t>(view.hiddenSize);
  const int32_t d = view.Directions();
  calculator.Operand(op.outputs[0]).tensorParams.logicShape =
      TensorShape{static_cast<int32_t>(t), d, static_cast<int32_t>(b), static_cast<int32_t>(h)};
  for (size_t o = 1; o < op.outputs.size(); ++o) {
    calculator.Operand(op.outputs[o]).tensorParams.logicShape =
        TensorShape{d, static_cast<int32_t>(b), static_cast<int32_t>(h)};
  }
  if (calculator.WithCounters()) {
    DnnOpCounters& counters = calculator.Counters();
    // The 64-bit t widens the product. Two directions, t = 5 and b = 2 give 20 steps.
    const int64_t steps = d * t * b;
    int64_t perStep = 0;
    // With h = 4 and i = 3, Rnn costs 16 + 12 = 28 per step, Gru 3 * 4 * 7 + 8 = 92, and Lstm 4 *
    // 4 * 7 + 8 + 4 = 124, or 136 with peepholes.
    switch (view.kind) {
      case OperatorKind::Gru: perStep = 3 * h * (h + i) + 2 * h; break;
      case OperatorKind::Lstm: perStep = 4 * h * (h + i) + 2 * h + (view.hasPeephole ? 4 * h : h); break;
      default: perStep = h * h + h * i; break;
    }
    counters.numMacc += steps * perStep;
    // Each test excludes the opposite direction, so a bidirectional operator passes both.
    const bool forward = view.direction != static_cast<uint32_t>(RnnDirectionKind::Backward);
    const bool backward = view.direction != static_cast<uint32_t>(RnnDirectionKind::Forward);
    auto shapeOf = [&](int64_t n) {
      return TensorShape{static_cast<int32_t>(t), 1, static_cast<int32_t>(b), static_cast<int32_t>(n)};
    };
    // Members in file order alternate forward and backward: [2g] is the
    // forward member of group g, [2g + 1] its backward one.
    const std::vector<int64_t> widths = view.kind == OperatorKind::Rnn   ? std::vector<int64_t>{h}
                                        : view.kind == OperatorKind::Gru ? std::vector<int64_t>{2 * h, h}
                                                                         : std::vector<int64_t>{h, 3 * h, h};
    // The widths must stay in step with the activation order set in RecurrentView.cpp. For Gru, g
    // = 0 is the ZR pair at width 2h and g = 1 the H pair at width h; for Lstm the groups are G,
    // IOF and H.
    for (size_t g = 0; g < widths.size(); ++g) {
      if (forward) AddActivationCounts(counters, *view.activations[2 * g], shapeOf(widths[g]));
      if (backward) AddActivationCounts(counters, *view.activations[2 * g + 1], shapeOf(widths[g]));
    }
  }
  return true;
}

bool Info(DnnOpInfoFormatter& formatter, const RecurrentView& view) {
  formatter.Title() = view.name;
  formatter.Description() =
      std::string("dir=") + GetRnnDirectionKindName(view.direction) + ", hiddenSize=" + std::to_string(view.hiddenSize);
  return true;
}

}  // namespace drav::recurrent_rules
