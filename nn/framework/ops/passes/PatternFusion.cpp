/*
 * Replaces short operator chains by a single operator that takes over the outer operands of the
 * chain. Both passes require the operands inside the chain to have one reader and not to be model
 * outputs, because those operands disappear. The surviving operator is edited in its original
 * position, the others are marked, and Rebuild then renumbers and relinks the graph.
 */
#include "nn/framework/ops/passes/PatternFusion.h"

#include <algorithm>

#include "nn/framework/ops/passes/GraphRewrite.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OperatorHelpers.h"

namespace drav {

namespace {

// What an s8 operator can fuse: activations that keep 0 at 0, so the
// quantized zero point stays where it is.
bool fusesInS8(const ActivationParams& a) {
  const auto kind = static_cast<ActivationKind>(a.activationKind);
  if (kind == ActivationKind::None || kind == ActivationKind::ReLU) return true;
  // Clip qualifies when its range contains 0: limits 0 and 6 keep 0 at 0, while 1 and 6 would move
  // it to 1.
  return kind == ActivationKind::Clip && a.constA <= 0.0f && 0.0f <= a.constB;
}

}  // namespace

bool FuseActivation(DnnModel& model) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  GraphRewrite rewrite(model);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    if (rewrite.IsRemoved(i)) continue;
    const DnnOperator& p = model.operators[i];
    if (!IsFusableKind(p) || p.outputs.size() != 1) continue;
    const int32_t o = p.outputs[0];
    if (!model.IsRWOperandIndexValid(o)) return false;
    // The stored producer link must agree with the operator list, since the fusion relies on these
    // links to find its partner.
    if (model.readWriteOperands[static_cast<size_t>(o)].producer != static_cast<int32_t>(i)) {
      DRAV_LOG(Error) << "Model link error for operator: " << i;
      return false;
    }
    int32_t a = -1;
    // A model output or a second reader would still need the value from before the activation.
    if (rewrite.IsModelOutput(o) || !rewrite.SingleConsumer(o, a)) continue;
    if (!model.IsOperatorIndexValid(a)) return false;
    const DnnOperator& act = model.operators[static_cast<size_t>(a)];
    if (!IsKind(act, OperatorKind::Activation)) continue;
    if (act.physcLayoutsHash.dataKind == StorageDataKind::S8 && !fusesInS8(act.params.activation)) continue;
    if (act.inputs.size() != 1) continue;
    if (act.inputs[0] != o) {
      DRAV_LOG(Error) << "Model link error for operator: " << a;
      return false;
    }
    const DnnPhyscLayout actIn = SelectPhyscLayout(act.inLayouts, 0);
    // An activation with NoLayout accepts whatever the producer writes; otherwise its input layout
    // must equal the producer's output layout, as no conversion would remain between them.
    if (actIn.layoutKind != TensorLayoutKind::NoLayout && actIn != SelectPhyscLayout(p.outLayouts, 0)) continue;
    DnnOperator fused = p;
    if (!SetFusedActivation(fused, act.params.activation)) return false;
    fused.outputs = act.outputs;
    // Appending the activation's weights leaves the producer's own weights in the slots it
    // expects.
    fused.weights.insert(fused.weights.end(), act.weights.begin(), act.weights.end());
    if (!p.name.empty()) fused.name = p.name + "_(+)_" + act.name;
    DRAV_LOG(Info) << "Fuse " << p.name << " with " << act.name;
    rewrite.RemoveOperand(o);
    rewrite.RemoveOperator(static_cast<size_t>(a));
    // `p` refers to this very element, so it is overwritten only after the last use of `p`.
    model.operators[i] = fused;
    rewrite.changed = true;
  }
  return !rewrite.changed || rewrite.Rebuild();
}

// Finds channel shuffles starting from the Permute in the middle and looks outwards through the
// producer link and the consumer set. The Permute itself becomes the ShuffleChannel, reading the
// first Reshape's input and writing the second one's output.
bool MatchShuffleCh(DnnModel& model) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  GraphRewrite rewrite(model);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    if (rewrite.IsRemoved(i)) continue;
    DnnOperator& p = model.operators[i];
    if (!IsKind(p, OperatorKind::Permute) || p.inputs.size() != 1 || p.outputs.size() != 1) continue;
    const int32_t t = p.inputs[0];
    const int32_t v = p.outputs[0];
    if (!model.IsRWOperandIndexValid(t) || !model.IsRWOperandIndexValid(v)) return false;
    const DimArray& orders = p.params.permute.orders;
    // This order swaps dimensions 1 and 2, the group and the channel within the group.
    const int32_t shuffle[5] = {0, 2, 1, 3, 4};
    if (orders.count != 5 || !std::equal(shuffle, shuffle + 5, orders.values)) continue;
    if (rewrite.IsModelOutput(t) || rewrite.IsModelOutput(v)) continue;
    const int32_t r1 = model.readWriteOperands[static_cast<size_t>(t)].producer;
    if (!model.IsOperatorIndexValid(r1)) return false;
    int32_t only = -1;
    int32_t r2 = -1;
    const DnnOperator& first = model.operators[static_cast<size_t>(r1)];
    if (!IsKind(first, OperatorKind::Reshape) || first.params.reshape.shapeOrOrders.count != 5 ||
        !rewrite.SingleConsumer(t, only) || !rewrite.SingleConsumer(v, r2)) {
      continue;
    }
    if (!model.IsOperatorIndexValid(r2)) return false;
    const DnnOperator& second = model.operators[static_cast<size_t>(r2)];
    if (!IsKind(second, OperatorKind::Reshape) || second.params.reshape.shapeOrOrders.count != 4) continue;
    const int32_t* d5 = first.params.reshape.shapeOrOrders.values;
    const int32_t* d4 = second.params.reshape.shapeOrOrders.values;
    // Batch, height and width must come through unchanged. Shapes 1x3x8x28x28 and then 1x24x28x28
    // match with 3 groups; a group count of 0 is turned away.
    if (d5[0] != d4[0] || d5[3] != d4[2] || d5[4] != d4[3] || d5[1] == 0) continue;
    p.kind = static_cast<int32_t>(OperatorKind::ShuffleChannel);
    // `d5` points into the first Reshape's parameters, so overwriting those of the Permute leaves
    // it readable.
    p.params.shuffleChannel.groups = static_cast<uint32_t>(d5[1]);
    p.inputs = first.inputs;
    p.outputs = second.outputs;
    // The matched shapes hold the channels in dimension 1, which is their place in NCHW.
    SetLayoutKinds(TensorLayoutKind::NCHW, p.inLayouts);
    SetLayoutKinds(TensorLayoutKind::NCHW, p.outLayouts);
    p.physcLayoutsHash.layoutKind = TensorLayoutKind::NCHW;
    rewrite.RemoveOperator(static_cast<size_t>(r1));
    rewrite.RemoveOperator(static_cast<size_t>(r2));
    rewrite.RemoveOperand(t);
    rewrite.RemoveOperand(v);
  }
  // Compaction runs also when nothing matched: a graph linking rejects
  // fails here.
  return rewrite.Rebuild();
}

}  // namespace drav
