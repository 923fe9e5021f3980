/*
 * Removes BatchNorm and Scale operators whose effect is a fixed per-channel multiply and add, by
 * working their constants into a neighbour's weights. Both folds follow one course: match a pair
 * joined by an operand nobody else reads, rewire the second operator's readers to the first one's
 * output, mark the second operator and its output, then compute new weights in fp32 copies and
 * store them through writeBack. Marks take effect only in the closing Rebuild, so indices and the
 * marked operators' parameters stay readable throughout the loop. Unsuitable pairs are skipped
 * before rewiring; after it, a failed check makes the whole pass return false.
 */
#include "nn/framework/ops/passes/BatchNormFolding.h"

#include <cmath>
#include <vector>

#include "nn/framework/ops/passes/GraphRewrite.h"
#include "nn/framework/runtime/Kernel.h"
#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace {

// An fp32 copy of a weight; false when it is not a float weight.
bool floatCopy(const DnnModel& model, int32_t index, CpuBufferTensor& copy) {
  // The index is checked first because it is used directly to subscript the operand list.
  if (!model.IsROOperandIndexValid(index)) return false;
  CpuBufferTensor view;
  if (!model.readOnlyOperands[static_cast<size_t>(index)].GetTensorView(view, false)) return false;
  return ConvertTensorToFloat32(copy, view, GetCpuDevice(), TensorLayoutParams{0, 0, 0});
}

float* floats(CpuBufferTensor& t) { return reinterpret_cast<float*>(t.Data()); }

int64_t countOf(const CpuBufferTensor& t) { return t.mShape.Count(); }

// Writes a folded weight into the operator's slot: in place when nobody
// else reads the operand, else into a private copy in the same slot.
bool writeBack(DnnModel& model, int32_t op, size_t slot, const CpuBufferTensor& folded) {
  DnnOperator& owner = model.operators[static_cast<size_t>(op)];
  const int32_t index = owner.weights[slot];
  DnnROOperand& shared = model.readOnlyOperands[static_cast<size_t>(index)];
  // With at most one consumer, no other operator can see the change, so the operand is overwritten
  // under its old index.
  if (shared.consumers.size() <= 1) return shared.AssignFromTensor(folded);
  DnnROOperand own;
  own.name = shared.name;
  own.tensorParams = shared.tensorParams;
  if (!own.AssignFromTensor(folded)) return false;
  own.consumers = {op};
  // This has to precede AddReadOnlyOperand: adding may grow the vector and move its elements,
  // after which `shared` would no longer be a valid reference.
  shared.consumers.erase(op);
  const int32_t added = model.AddReadOnlyOperand(own);
  if (added < 0) return false;
  // Only this operator's slot moves to the new index; the remaining consumers keep reading the
  // unscaled weight under the old one.
  owner.weights[slot] = added;
  return true;
}

// Appends `count` fp32 zeros as a new weight of the operator. The bias lands in slot 1, where the
// folding code looks for it, when the operator held exactly one weight before.
bool addZeroBias(DnnModel& model, int32_t op, int32_t count) {
  if (count < 1) return false;
  CpuBufferTensor zeros;
  if (!zeros.Allocate(GetCpuDevice(), TensorShape{count}, StorageDataKind::Fp32, TensorLayoutParams{0, 0, 0}, 64)) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) floats(zeros)[i] = 0.0f;
  DnnROOperand bias;
  if (!bias.AssignFromTensor(zeros)) return false;
  bias.consumers = {op};
  const int32_t added = model.AddReadOnlyOperand(bias);
  if (added < 0) return false;
  model.operators[static_cast<size_t>(op)].weights.push_back(added);
  return true;
}

// Accepts a BatchNorm whose statistics are stored constants. With statistics taken from the
// current batch, or supplied as extra inputs, the factor would not be known when the graph is
// rewritten.
bool foldableBatchNorm(const DnnOperator& op) {
  const BatchNormParams& p = op.params.batchNorm;
  return IsKind(op, OperatorKind::BatchNorm) && p.useGlobalStats != 0 && p.hasInput1 == 0 && p.hasInput2 == 0 &&
         p.hasInput3 == 0 && p.hasInput4 == 0;
}

// (a + r) and (b + r) name the same axis of a rank-r tensor.
bool sameAxis(int32_t a, int32_t b, int32_t r) { return r >= 1 && (a + r) % r == (b + r) % r; }

// The per-channel factor and bias of a BatchNorm folded into `outputs`
// channels: the caller scales its weights by factor[c].
bool batchNormFactors(DnnModel& model, const DnnOperator& bn, int32_t outputs, std::vector<float>& factor,
                      std::vector<float>& shift) {
  if (bn.weights.size() < 4) return false;
  CpuBufferTensor stats[4];
  // The four weights are read in the order gamma, beta, mean, variance, and each needs at least
  // one value per output channel.
  for (size_t k = 0; k < 4; ++k) {
    if (!floatCopy(model, bn.weights[k], stats[k]) || countOf(stats[k]) < outputs) return false;
  }
  factor.resize(static_cast<size_t>(outputs));
  shift.resize(static_cast<size_t>(outputs));
  for (int32_t c = 0; c < outputs; ++c) {
    const float v = floats(stats[3])[c] + bn.params.batchNorm.eps;
    const auto q = static_cast<float>(std::sqrt(static_cast<double>(v)));
    // BatchNorm computes (x - mean) / sqrt(variance + eps) * gamma + beta, which equals f * x +
    // (beta - f * mean). With variance + eps = 4, gamma 3, beta 1 and mean 2, f is 1.5 and the
    // shift is 1 - 1.5 * 2 = -2.
    const float f = (1.0f / q) * floats(stats[0])[c];
    factor[static_cast<size_t>(c)] = f;
    shift[static_cast<size_t>(c)] = floats(stats[1])[c] - f * floats(stats[2])[c];
  }
  return true;
}

// Selects the producer kinds to match, the axis test, the source of the output count and the
// memory order in which the filter is scaled.
enum class Target { Conv, FullyConnected };

// Folds each matching BatchNorm into the operator that feeds it. The producer keeps its output
// operand, and the BatchNorm's readers are moved onto it.
bool mergeIntoProducer(DnnModel& model, Target target) {
  if (!model.IsComplete()) return false;
  // Rebuild will compact the copy of the read-write operands taken here, while Rewire edits the
  // model's own list.
  GraphRewrite rewrite(model, true);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    const DnnOperator& op = model.operators[i];
    const bool conv = IsKind(op, OperatorKind::Conv2D) || IsKind(op, OperatorKind::Conv2DTranspose);
    if (target == Target::Conv ? !conv : !IsKind(op, OperatorKind::FullyConnected)) continue;
    if (op.outputs.empty() || !model.IsRWOperandIndexValid(op.outputs[0])) return false;
    const int32_t o = op.outputs[0];
    int32_t b = -1;
    // The producer's output changes its values, so a second reader or the model's caller would get
    // normalized numbers instead of the raw ones.
    if (!rewrite.SingleConsumer(o, b) || rewrite.IsModelOutput(o) || !model.IsOperatorIndexValid(b)) continue;
    const DnnOperator& bn = model.operators[static_cast<size_t>(b)];
    if (!IsKind(bn, OperatorKind::BatchNorm) || bn.params.batchNorm.useGlobalStats == 0) continue;
    if (target == Target::Conv) {
      // Folded only where the BatchNorm's axis is the channel axis of the
      // convolution's recorded layout; NoLayout and NCS/NSC have none.
      const auto kind = static_cast<int32_t>(op.physcLayoutsHash.layoutKind);
      if (kind < 0 || kind >= TensorLayoutKindCount) return false;
      const int32_t r = GetLayoutRank(op.physcLayoutsHash.layoutKind);
      const int32_t a = r < 1 ? -1 : GetChannelAxis(op.physcLayoutsHash.layoutKind, r);
      // A negative axis counts from the end: for a layout of rank 4 with channel axis 1, both 1
      // and -3 match, since (4 - 3) % 4 = 1.
      if (a < 0 || r < 1 || (r + bn.params.batchNorm.axis) % r != a) continue;
    } else if (bn.params.batchNorm.axis != op.params.fullyConnected.axis) {
      const int32_t r = model.readWriteOperands[static_cast<size_t>(o)].tensorParams.logicShape.Dim();
      // Axes written differently may still agree: on a rank-2 output, -1 and 1 both come to 1.
      if (!sameAxis(bn.params.batchNorm.axis, op.params.fullyConnected.axis, r)) continue;
    }
    DnnModelEditor editor(model);
    // These are the last checks that merely skip the pair, so they must come before Rewire touches
    // the graph.
    if (!editor.CheckOperatorWeights(static_cast<int32_t>(i)) || !editor.CheckOperatorWeights(b) ||
        !foldableBatchNorm(bn)) {
      continue;
    }
    if (bn.outputs.empty() || !rewrite.Rewire(bn.outputs[0], o)) return false;
    rewrite.RemoveOperator(static_cast<size_t>(b));
    rewrite.RemoveOperand(bn.outputs[0]);
    // From here on a check that fails fails the pass: the graph is rewired.
    const auto self = static_cast<int32_t>(i);
    const int32_t outputs = target == Target::Conv ? op.params.conv2D.outC : op.params.fullyConnected.numOutputs;
    // The reference stays valid across addZeroBias, which grows the operator's weight list and the
    // read-only operands but not the operator list.
    int32_t& hasBias = target == Target::Conv ? model.operators[i].params.conv2D.hasBias
                                              : model.operators[i].params.fullyConnected.hasBias;
    if (hasBias == 0) {
      // A FullyConnected without bias must hold just its filter, so that the appended zeros become
      // weights[1].
      if (target == Target::FullyConnected && model.operators[i].weights.size() != 1) return false;
      if (!addZeroBias(model, self, outputs)) return false;
      hasBias = 1;
    }
    const DnnOperator& folded = model.operators[i];
    if (folded.weights.size() < 2) return false;
    CpuBufferTensor filter;
    CpuBufferTensor bias;
    if (!floatCopy(model, folded.weights[0], filter) || !floatCopy(model, folded.weights[1], bias)) return false;
    // The loops below address the filter as one contiguous array, so padding between rows would
    // shift the factors onto wrong elements.
    if (countOf(bias) < outputs || !filter.IsFullyPacked()) return false;
    std::vector<float> factor;
    std::vector<float> shift;
    if (!batchNormFactors(model, model.operators[static_cast<size_t>(b)], outputs, factor, shift)) return false;
    float* w = floats(filter);
    if (target == Target::Conv) {
      if (filter.mShape.Dim() != 4 || filter.mShape[0] != outputs) return false;
      // Output channels come first, so each owns one contiguous block. A filter of 8x3x3x3 gives
      // row = 216 / 8 = 27, and channel 2 covers elements 54 to 80.
      const int64_t row = countOf(filter) / outputs;
      for (int32_t c = 0; c < outputs; ++c) {
        for (int64_t k = 0; k < row; ++k) w[c * row + k] *= factor[static_cast<size_t>(c)];
      }
    } else {
      // Here the outputs are the second dimension, so a channel's weights lie `outputs` apart: in
      // a 5x3 filter, output 2 owns elements 2, 5, 8, 11 and 14.
      if (filter.mShape.Dim() != 2 || filter.mShape[1] != outputs) return false;
      for (int32_t j = 0; j < filter.mShape[0]; ++j) {
        for (int32_t c = 0; c < outputs; ++c) w[j * outputs + c] *= factor[static_cast<size_t>(c)];
      }
    }
    for (int32_t c = 0; c < outputs; ++c) {
      const float f = factor[static_cast<size_t>(c)];
      // The old bias passes through the normalization too: with f = 1.5 and shift = -2, a bias of
      // 4 becomes 1.5 * 4 - 2 = 4.
      floats(bias)[c] = f * floats(bias)[c] + shift[static_cast<size_t>(c)];
    }
    if (!writeBack(model, self, 0, filter) || !writeBack(model, self, 1, bias)) return false;
  }
  return rewrite.Rebuild();
}

}  // namespace

// Absorbs a Scale into the BatchNorm before it: factor * (gamma * n + beta) + offset has the same
// form as a BatchNorm with gamma * factor and beta * factor + offset. Mean and variance are left
// alone.
bool MergeScale2BN(DnnModel& model) {
  if (!model.IsComplete()) return false;
  GraphRewrite rewrite(model, true);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    const DnnOperator& bn = model.operators[i];
    if (!foldableBatchNorm(bn)) continue;
    if (bn.outputs.empty() || !model.IsRWOperandIndexValid(bn.outputs[0])) return false;
    const int32_t o = bn.outputs[0];
    int32_t s = -1;
    if (!rewrite.SingleConsumer(o, s) || rewrite.IsModelOutput(o) || !model.IsOperatorIndexValid(s)) continue;
    const DnnOperator& scale = model.operators[static_cast<size_t>(s)];
    const ScaleParams& sp = scale.params.scale;
    // With a single input, the Scale's factor has to come from its weights, where it can be
    // multiplied in ahead of time.
    if (!IsKind(scale, OperatorKind::Scale) || scale.inputs.size() != 1 || (sp.numAxes != 0 && sp.numAxes != 1)) {
      continue;
    }
    if (sp.axis != bn.params.batchNorm.axis) {
      const auto kind = static_cast<int32_t>(scale.physcLayoutsHash.layoutKind);
      if (kind < 0 || kind >= TensorLayoutKindCount) return false;
      if (!sameAxis(sp.axis, bn.params.batchNorm.axis, GetLayoutRank(scale.physcLayoutsHash.layoutKind))) continue;
    }
    if (scale.outputs.empty() || !rewrite.Rewire(scale.outputs[0], o)) return false;
    rewrite.RemoveOperator(static_cast<size_t>(s));
    rewrite.RemoveOperand(scale.outputs[0]);
    if (bn.weights.size() < 4 || scale.weights.size() < (sp.hasBias != 0 ? 2u : 1u)) return false;
    CpuBufferTensor gamma;
    CpuBufferTensor beta;
    CpuBufferTensor factor;
    CpuBufferTensor offset;
    if (!floatCopy(model, bn.weights[0], gamma) || !floatCopy(model, bn.weights[1], beta) ||
        !(beta.mShape == gamma.mShape) || !floatCopy(model, scale.weights[0], factor) ||
        !(factor.mShape == gamma.mShape)) {
      return false;
    }
    if (sp.hasBias != 0 && (!floatCopy(model, scale.weights[1], offset) || !(offset.mShape == gamma.mShape))) {
      return false;
    }
    const int64_t n = countOf(gamma);
    for (int64_t k = 0; k < n; ++k) {
      // With numAxes 0, element 0 applies to every channel; with 1, each channel has its own. For
      // gamma 2, beta 3, factor 4 and offset 1 the results are gamma 8 and beta 13.
      const float f = floats(factor)[sp.numAxes == 1 ? k : 0];
      floats(gamma)[k] = floats(gamma)[k] * f;
      floats(beta)[k] =
          sp.hasBias != 0 ? floats(beta)[k] * f + floats(offset)[sp.numAxes == 1 ? k : 0] : floats(beta)[k] * f;
    }
    const auto self = static_cast<int32_t>(i);
    if (!writeBack(model, self, 1, beta) || !writeBack(model, self, 0, gamma)) return false;
  }
  return rewrite.Rebuild();
}

// Covers Conv2D and Conv2DTranspose alike; once a pair is rewired, the filter must have four
// dimensions with outC first or the pass fails.
bool MergeBN2Conv(DnnModel& model) { return mergeIntoProducer(model, Target::Conv); }

bool MergeBN2FullCon(DnnModel& model) { return mergeIntoProducer(model, Target::FullyConnected); }

}  // namespace drav
