/*
 * Shrinks the graph by running three rewrites until none of them finds anything: joining equal
 * conversions of one tensor, collapsing conversions that follow each other, and letting an
 * operator wrapped in conversions run in the outer layout. Each rewrite walks the operators once
 * and notes its removals in a GraphRewrite, skipping what is already marked removed, so operator
 * and operand indices hold for the whole walk. The graph is rebuilt only at the end of a walk that
 * changed something. A false return means a malformed model or a failed step, while `changed`
 * reports whether work was done.
 */
#include "nn/framework/ops/passes/ReLayoutMerging.h"

#include <algorithm>
#include <set>
#include <vector>

#include "nn/framework/ops/passes/GraphRewrite.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace {

// Quantizing ReLayouts are left out because they change values, not just their arrangement. A
// Permute counts, as it reorders axes just like a layout change.
bool isLayoutMover(const DnnOperator& op) {
  return (IsKind(op, OperatorKind::ReLayout) && !IsQuantizationReLayout(op)) || IsKind(op, OperatorKind::Permute);
}

bool firstOperands(const DnnModel& model, const DnnOperator& op, int32_t& in, int32_t& out) {
  if (op.inputs.empty() || op.outputs.empty()) return false;
  in = op.inputs[0];
  out = op.outputs[0];
  return model.IsRWOperandIndexValid(in) && model.IsRWOperandIndexValid(out);
}

bool sameOrders(const DimArray& a, const DimArray& b) {
  // The count is checked against the capacity before the values are read, so a bad count never
  // leads past the array.
  if (a.count != b.count || a.count > DimArray::Capacity) return false;
  return std::equal(a.values, a.values + a.count, b.values);
}

std::vector<int32_t> ordersOf(const DimArray& a) {
  // An oversized count gives an empty order, which composeToIdentity refuses, so such a Permute is
  // never cancelled against another operator.
  if (a.count > DimArray::Capacity) return {};
  return std::vector<int32_t>(a.values, a.values + a.count);
}

bool changesDataKind(const DnnOperator& op) {
  return IsKind(op, OperatorKind::ReLayout) && op.params.reLayout.srcDataKind != op.params.reLayout.dstDataKind;
}

// The axis order a ReLayout or Permute applies; empty when it has none.
std::vector<int32_t> permutationOf(const DnnOperator& op) {
  if (IsKind(op, OperatorKind::Permute)) return ordersOf(op.params.permute.orders);
  std::vector<int32_t> order;
  if (!CalcLayoutPermutation(order, SelectPhyscLayout(op.inLayouts, 0).layoutKind,
                             SelectPhyscLayout(op.outLayouts, 0).layoutKind)) {
    return {};
  }
  return order;
}

// True when the second order undoes the first, that is second[first[i]] is i for each axis.
// {0,2,3,1} followed by {0,3,1,2} passes: for axis 1, first gives 2 and second[2] is 1. {0,2,3,1}
// applied twice fails, since second[2] is 3. Empty orders mean no known permutation and are
// refused, not taken as identity.
bool composeToIdentity(const std::vector<int32_t>& first, const std::vector<int32_t>& second) {
  if (first.empty() || second.empty() || first.size() != second.size()) return false;
  const auto n = static_cast<int32_t>(first.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = first[static_cast<size_t>(i)];
    if (p < 0 || p >= n || second[static_cast<size_t>(p)] != i) return false;
  }
  return true;
}

// Whether G, reading P's output, turns it back into P's input.
bool cancels(const DnnOperator& p, const DnnOperator& g) {
  const bool bothReLayouts = IsKind(p, OperatorKind::ReLayout) && IsKind(g, OperatorKind::ReLayout);
  if (bothReLayouts) {
    // For two ReLayouts the full layouts are compared crosswise, device and data kind included, so
    // a round trip must end exactly where it started.
    return SelectPhyscLayout(g.inLayouts, 0) == SelectPhyscLayout(p.outLayouts, 0) &&
           SelectPhyscLayout(g.outLayouts, 0) == SelectPhyscLayout(p.inLayouts, 0) &&
           g.params.reLayout.srcDataKind == p.params.reLayout.dstDataKind &&
           g.params.reLayout.dstDataKind == p.params.reLayout.srcDataKind;
  }
  // With a Permute involved the layout kinds need not match, so the axis orders are composed
  // instead. The devices must still return to the start, and a data kind change on either side
  // rules the pair out because a Permute cannot undo it.
  if (SelectPhyscLayout(g.inLayouts, 0).deviceKind != SelectPhyscLayout(p.outLayouts, 0).deviceKind ||
      SelectPhyscLayout(g.outLayouts, 0).deviceKind != SelectPhyscLayout(p.inLayouts, 0).deviceKind) {
    return false;
  }
  if (changesDataKind(g) || changesDataKind(p)) return false;
  return composeToIdentity(permutationOf(p), permutationOf(g));
}

}  // namespace

// Keeps the operator the walk is at and sends the readers of each equal conversion's output to its
// output.
bool RemoveDuplicateReLayouts(DnnModel& model, bool& changed) {
  if (!model.IsComplete()) return false;
  GraphRewrite rewrite(model, true);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    if (rewrite.IsRemoved(i) || !isLayoutMover(model.operators[i])) continue;
    int32_t b = 0;
    int32_t d = 0;
    if (!firstOperands(model, model.operators[i], b, d)) return false;
    // Iterates over a copy, so removals and rewiring inside the loop cannot disturb the iteration.
    const std::set<int32_t> consumers = model.readWriteOperands[static_cast<size_t>(b)].consumers;
    for (const int32_t q : consumers) {
      if (!model.IsOperatorIndexValid(q)) return false;
      if (static_cast<size_t>(q) == i || rewrite.IsRemoved(static_cast<size_t>(q))) continue;
      const DnnOperator& p = model.operators[i];
      const DnnOperator& other = model.operators[static_cast<size_t>(q)];
      if (other.kind != p.kind || p.inLayouts != other.inLayouts || p.outLayouts != other.outLayouts) continue;
      const bool duplicate = IsKind(p, OperatorKind::ReLayout)
                                 ? p.params.reLayout.srcDataKind == other.params.reLayout.srcDataKind &&
                                       p.params.reLayout.dstDataKind == other.params.reLayout.dstDataKind
                                 : sameOrders(p.params.permute.orders, other.params.permute.orders);
      if (!duplicate) continue;
      if (other.inputs.empty() || other.inputs[0] != b || other.outputs.empty()) return false;
      const int32_t e = other.outputs[0];
      if (!model.IsRWOperandIndexValid(e)) return false;
      // The model must still deliver this operand itself, so its conversion stays. When the walk
      // is at that conversion, the other one can be dropped in its favour.
      if (rewrite.IsModelOutput(e)) continue;
      if (!rewrite.Rewire(e, d)) return false;
      rewrite.RemoveOperand(e);
      rewrite.RemoveOperator(static_cast<size_t>(q));
      rewrite.changed = true;
    }
  }
  changed = rewrite.changed;
  return !changed || rewrite.Rebuild();
}

// Works in two stages per operator: first it cancels any reader that undoes the conversion, then,
// if the conversion survives, it fuses it with a sole reader that is also a ReLayout.
bool FoldReLayoutChains(DnnModel& model, bool& changed) {
  if (!model.IsComplete()) return false;
  GraphRewrite rewrite(model, true);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    if (rewrite.IsRemoved(i)) continue;
    if (!IsKind(model.operators[i], OperatorKind::ReLayout) && !IsKind(model.operators[i], OperatorKind::Permute)) {
      continue;
    }
    int32_t c = 0;
    int32_t d = 0;
    if (!firstOperands(model, model.operators[i], c, d)) return false;
    const bool quantizing = IsQuantizationReLayout(model.operators[i]);
    bool dropP = false;
    // A quantize followed by its dequantize does not give back the same values, so quantizing
    // ReLayouts skip the cancelling stage.
    if (!quantizing) {
      const std::set<int32_t> consumers = model.readWriteOperands[static_cast<size_t>(d)].consumers;
      for (const int32_t g : consumers) {
        if (!model.IsOperatorIndexValid(g)) return false;
        const DnnOperator& next = model.operators[static_cast<size_t>(g)];
        if (rewrite.IsRemoved(static_cast<size_t>(g)) || !isLayoutMover(next)) continue;
        if (next.outputs.empty() || !model.IsRWOperandIndexValid(next.outputs[0])) return false;
        const int32_t o = next.outputs[0];
        if (IsKind(next, OperatorKind::ReLayout) && IsKind(model.operators[i], OperatorKind::ReLayout) &&
            (next.inputs.empty() || next.inputs[0] != d)) {
          return false;
        }
        if (!cancels(model.operators[i], next)) continue;
        rewrite.changed = true;
        // Readers of the round trip's result go straight to the original tensor. If that result
        // was a model output, the original tensor takes over that role too.
        if (!rewrite.Rewire(o, c)) return false;
        if (rewrite.IsModelOutput(o)) rewrite.AddModelOutput(c);
        rewrite.RemoveOperand(o);
        rewrite.RemoveOperator(static_cast<size_t>(g));
        int32_t only = -1;
        // The first conversion goes only when the cancelled reader was its one consumer and the
        // model does not hand out its result; otherwise it still has work to do.
        if (rewrite.SingleConsumer(d, only) && only == g && !rewrite.IsModelOutput(d)) {
          rewrite.RemoveOperand(d);
          dropP = true;
        }
      }
    }
    if (dropP) {
      rewrite.RemoveOperator(i);
      continue;
    }
    DnnOperator& p = model.operators[i];
    int32_t f = -1;
    if (!IsKind(p, OperatorKind::ReLayout) || !rewrite.SingleConsumer(d, f) || rewrite.IsModelOutput(d)) continue;
    if (!model.IsOperatorIndexValid(f) || rewrite.IsRemoved(static_cast<size_t>(f))) continue;
    const DnnOperator& next = model.operators[static_cast<size_t>(f)];
    // A quantize and dequantize pair stays as two operators, but one quantizing ReLayout may fuse
    // with a plain one.
    if (!IsKind(next, OperatorKind::ReLayout) || (quantizing && IsQuantizationReLayout(next))) continue;
    if (SelectPhyscLayout(next.inLayouts, 0) != SelectPhyscLayout(p.outLayouts, 0)) continue;
    if (!IsDataKindCompatible(static_cast<StorageDataKind>(p.params.reLayout.dstDataKind),
                              static_cast<StorageDataKind>(next.params.reLayout.srcDataKind))) {
      continue;
    }
    if (next.outputs.empty() || !model.IsRWOperandIndexValid(next.outputs[0])) return false;
    rewrite.changed = true;
    // The first ReLayout keeps its source side and takes over the second's target, so X to Y
    // followed by Y to Z becomes X to Z. The middle operand can go because its only reader was the
    // second ReLayout, which the checks above established.
    p.outputs[0] = next.outputs[0];
    p.outLayouts = next.outLayouts;
    p.params.reLayout.dstDataKind = next.params.reLayout.dstDataKind;
    p.physcLayoutsHash = {TensorLayoutKind::NoLayout,
                          std::max(p.physcLayoutsHash.deviceKind, next.physcLayoutsHash.deviceKind),
                          StorageDataKind::Any};
    rewrite.RemoveOperand(d);
    rewrite.RemoveOperator(static_cast<size_t>(f));
  }
  changed = rewrite.changed;
  return !changed || rewrite.Rebuild();
}

// Looks from each plain ReLayout at its sole reader. If all of that operator's inputs arrive
// through the same X to Y conversion and all its outputs leave through Y to X, it is switched to X
// and the conversions around it disappear.
bool AbsorbReLayouts(DnnModel& model, bool& changed, const IFnIsSupportOperator& device) {
  if (!model.IsComplete()) return false;
  GraphRewrite rewrite(model, false);
  std::vector<DnnRWOperand>& operands = model.readWriteOperands;
  for (size_t i = 0; i < model.operators.size(); ++i) {
    if (rewrite.IsRemoved(i)) continue;
    const DnnOperator& r = model.operators[i];
    if (!IsKind(r, OperatorKind::ReLayout) || r.params.reLayout.srcDataKind != r.params.reLayout.dstDataKind) {
      continue;
    }
    const DnnPhyscLayout x = SelectPhyscLayout(r.inLayouts, 0);
    const DnnPhyscLayout y = SelectPhyscLayout(r.outLayouts, 0);
    // Only the layout kind may differ; a conversion that also changes device or data kind does
    // work the operator cannot take over.
    if (x.deviceKind != y.deviceKind || x.dataKind != y.dataKind) continue;
    if (r.inputs.size() != 1 || r.outputs.size() != 1) return false;
    if (!model.IsRWOperandIndexValid(r.inputs[0]) || !model.IsRWOperandIndexValid(r.outputs[0])) return false;
    int32_t f = -1;
    if (rewrite.IsModelOutput(r.outputs[0]) || !rewrite.SingleConsumer(r.outputs[0], f)) continue;
    if (!model.IsOperatorIndexValid(f) || rewrite.IsRemoved(static_cast<size_t>(f))) continue;
    const DnnOperator& op = model.operators[static_cast<size_t>(f)];
    // Every input comes through a conversion X to Y used only here, every
    // output goes through the inverse one.
    bool fits = true;
    std::vector<int32_t> inputConverters;
    for (const int32_t a : op.inputs) {
      if (!model.IsRWOperandIndexValid(a)) return false;
      const int32_t p = operands[static_cast<size_t>(a)].producer;
      // An input no operator writes has no conversion in front of it to remove, so the operator
      // does not qualify.
      if (p == -1) {
        fits = false;
        break;
      }
      if (!model.IsOperatorIndexValid(p)) return false;
      const DnnOperator& producer = model.operators[static_cast<size_t>(p)];
      int32_t only = -1;
      if (!IsKind(producer, OperatorKind::ReLayout) || SelectPhyscLayout(producer.inLayouts, 0) != x ||
          SelectPhyscLayout(producer.outLayouts, 0) != y || rewrite.IsModelOutput(a) ||
          !rewrite.SingleConsumer(a, only) || rewrite.IsRemoved(static_cast<size_t>(p))) {
        fits = false;
        break;
      }
      if (producer.inputs.size() != 1) return false;
      // One entry per input, in input order; the removal loop below relies on that to pair inputs
      // with converters.
      inputConverters.push_back(p);
    }
    std::vector<int32_t> outputConverters;
    for (size_t k = 0; fits && k < op.outputs.size(); ++k) {
      const int32_t o = op.outputs[k];
      if (!model.IsRWOperandIndexValid(o)) return false;
      int32_t q = -1;
      if (rewrite.IsModelOutput(o) || !rewrite.SingleConsumer(o, q)) {
        fits = false;
        break;
      }
      if (!model.IsOperatorIndexValid(q)) return false;
      const DnnOperator& consumer = model.operators[static_cast<size_t>(q)];
      if (!IsKind(consumer, OperatorKind::ReLayout) || SelectPhyscLayout(consumer.inLayouts, 0) != y ||
          SelectPhyscLayout(consumer.outLayouts, 0) != x || rewrite.IsRemoved(static_cast<size_t>(q))) {
        fits = false;
        break;
      }
      if (consumer.inputs.size() != 1 || consumer.outputs.size() != 1) return false;
      outputConverters.push_back(q);
    }
    if (!fits) continue;
    DnnOperator moved = op;
    DnnPhyscLayouts layouts{moved.inLayouts, moved.outLayouts};
    // Tried on a copy. If the layouts do not convert or the device cannot run the result, the
    // operator and its conversions stay as they were.
    if (!ConvertPhyscLayoutKinds(layouts.inLayouts, layouts.outLayouts, x.layoutKind, op.physcLayoutsHash.layoutKind)) {
      continue;
    }
    const DnnPhyscLayout hash{x.layoutKind, op.physcLayoutsHash.deviceKind, op.physcLayoutsHash.dataKind};
    if (!DnnOperator::ApplyPhyscLayouts(moved, layouts, hash, &operands, &model.readOnlyOperands)) continue;
    if (!device.IsSupportOperator(moved, operands)) continue;
    for (size_t k = 0; k < moved.inputs.size(); ++k) {
      const auto p = static_cast<size_t>(inputConverters[k]);
      // The converted operand must be removed before the slot is overwritten with the converter's
      // own input, or its index would be lost.
      rewrite.RemoveOperand(moved.inputs[k]);
      rewrite.RemoveOperator(p);
      moved.inputs[k] = model.operators[p].inputs[0];
    }
    for (size_t k = 0; k < moved.outputs.size(); ++k) {
      const auto q = static_cast<size_t>(outputConverters[k]);
      rewrite.RemoveOperand(moved.outputs[k]);
      rewrite.RemoveOperator(q);
      // The operator now writes what the output conversion used to write, so later readers and the
      // model's outputs need no rewiring.
      moved.outputs[k] = model.operators[q].outputs[0];
    }
    model.operators[static_cast<size_t>(f)] = moved;
    rewrite.changed = true;
  }
  changed = rewrite.changed;
  return !changed || rewrite.Rebuild();
}

// Starts over after every change, since one rewrite can expose work for another: joining
// duplicates may leave a tensor with a single reader, which folding and absorbing require. Every
// change removes at least one operator, so the loop ends.
bool MergeReLayout(DnnModel& model, const DnnDevice& device) {
  for (;;) {
    bool changed = false;
    if (!RemoveDuplicateReLayouts(model, changed)) return false;
    if (changed) continue;
    if (!FoldReLayoutChains(model, changed)) return false;
    if (changed) continue;
    if (!AbsorbReLayouts(model, changed, device)) return false;
    if (!changed) return true;
  }
}

}  // namespace drav
