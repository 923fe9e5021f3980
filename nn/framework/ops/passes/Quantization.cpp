/*
 * Moves parts of a float graph to s8 by making the conversions explicit and then cancelling them.
 * InsertQuantize splits each FakeQuantize into a quantizing and a dequantizing ReLayout with an s8
 * operand between them. QuantizeOperators then looks for float operators enclosed by a dequantize
 * on their float inputs and a quantize on their float outputs, and lets them work on the s8
 * operands directly. Pairs left over are joined into a FakeQuantize again by MergeQuantizePairs.
 * The scales and zero points travel with the s8 operand between these steps.
 */
#include "nn/framework/ops/passes/Quantization.h"

#include <set>
#include <vector>

#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/ops/passes/GraphRewrite.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"

namespace drav {

namespace {

// ReLayout parameters hold data kinds as plain integers, hence the cast constant for comparing and
// assigning.
constexpr uint32_t kS8 = static_cast<uint32_t>(StorageDataKind::S8);

bool isFloat(StorageDataKind kind) { return IsFloatFillKind(static_cast<uint32_t>(kind)); }

bool isDequantize(const DnnOperator& op) {
  return IsKind(op, OperatorKind::ReLayout) && op.params.reLayout.srcDataKind == kS8 &&
         IsFloatFillKind(op.params.reLayout.dstDataKind);
}

bool isQuantize(const DnnOperator& op) {
  return IsKind(op, OperatorKind::ReLayout) && IsFloatFillKind(op.params.reLayout.srcDataKind) &&
         op.params.reLayout.dstDataKind == kS8;
}

// Starts from a copy of the FakeQuantize so that fields not set here, such as its name and
// layouts, carry over. The weights are cleared because the scales and zero points now belong to
// the s8 operand.
DnnOperator relayoutFrom(const DnnOperator& fq, int32_t in, int32_t out, uint32_t src, uint32_t dst) {
  DnnOperator op = fq;
  op.kind = static_cast<int32_t>(OperatorKind::ReLayout);
  op.weights.clear();
  op.inputs = {in};
  op.outputs = {out};
  op.physcLayoutsHash.dataKind = StorageDataKind::Any;
  op.opCounters = DnnOpCounters{};
  op.params.reLayout.srcDataKind = src;
  op.params.reLayout.dstDataKind = dst;
  return op;
}

// Largest operand count of a model: indices are 24-bit in places.
constexpr size_t kOperandLimit = size_t{1} << 24;

}  // namespace

// Builds new operator and operand lists beside the model's own and swaps them in only after
// linking succeeds.
bool InsertQuantize(DnnModel& model) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  std::vector<DnnOperator> operators;
  operators.reserve(model.operators.size() * 2);
  std::vector<DnnRWOperand> operands = model.readWriteOperands;
  for (const DnnOperator& op : model.operators) {
    if (!IsKind(op, OperatorKind::FakeQuantize)) {
      operators.push_back(op);
      continue;
    }
    if (op.outputs.size() != 1 || op.inputs.size() != 1 || op.weights.size() != 2) return false;
    const int32_t x = op.inputs[0];
    const int32_t y = op.outputs[0];
    if (!model.IsRWOperandIndexValid(x) || !model.IsRWOperandIndexValid(y)) return false;
    if (!model.IsROOperandIndexValid(op.weights[0]) || !model.IsROOperandIndexValid(op.weights[1])) return false;
    if (operands.size() >= kOperandLimit) return false;
    // Copying y gives the s8 operand the same shape; the links copied with it belong to y and are
    // therefore cleared.
    DnnRWOperand q = operands[static_cast<size_t>(y)];
    q.producer = -1;
    q.consumers.clear();
    q.tensorParams.dataKind = StorageDataKind::S8;
    q.tensorParams.isQuantized = 1;
    const FakeQuantizeParams& fq = op.params.fakeQuantize;
    q.tensorParams.quant.bitDepth = fq.bitDepth;
    q.tensorParams.quant.fullRange = fq.fullRange;
    q.tensorParams.quant.axis = fq.axis;
    q.tensorParams.quant.numScaleAndZeroPoints = fq.numScaleAndZeroPoints;
    // Weight 0 holds the scales and weight 1 the zero points, the order in which
    // MergeQuantizePairs stores them again.
    q.tensorParams.quant.scales = model.readOnlyOperands[static_cast<size_t>(op.weights[0])].data;
    q.tensorParams.quant.zeroPoints = model.readOnlyOperands[static_cast<size_t>(op.weights[1])].data;
    operands.push_back(q);
    const auto qi = static_cast<int32_t>(operands.size() - 1);
    const auto floatKind = static_cast<uint32_t>(operands[static_cast<size_t>(y)].tensorParams.dataKind);
    // With ten operands, x = 3 and y = 4, the new operand is 10 and the pair reads 3 -> 10 and 10
    // -> 4. As y keeps its index, its readers need no change.
    operators.push_back(relayoutFrom(op, x, qi, floatKind, kS8));
    operators.push_back(relayoutFrom(op, qi, y, kS8, floatKind));
  }
  // New operands are only appended, so the indices in the model's input and output lists remain
  // correct.
  std::vector<int32_t> inputs = model.inputs;
  std::vector<int32_t> outputs = model.outputs;
  DnnModelEditor rebuilt(operators, inputs, outputs, model.readOnlyOperands, operands);
  if (!rebuilt.LinkOperands(false)) return false;
  model.operators.swap(operators);
  model.readWriteOperands.swap(operands);
  return true;
}

// Tries each float operator as a copy, `moved`, with its float operands replaced by the s8 ones
// beyond the neighbouring conversions. The consumer links change only once the copy has been
// accepted.
bool QuantizeOperators(DnnModel& model, const IFnIsSupportOperator& isSupport) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  const std::set<int32_t> modelInputs(model.inputs.begin(), model.inputs.end());
  GraphRewrite rewrite(model);
  std::vector<DnnRWOperand>& operands = model.readWriteOperands;
  const auto kindOf = [&](int32_t i) { return operands[static_cast<size_t>(i)].tensorParams.dataKind; };
  for (size_t xi = 0; xi < model.operators.size(); ++xi) {
    if (rewrite.IsRemoved(xi)) continue;
    const DnnOperator& x = model.operators[xi];
    if (IsKind(x, OperatorKind::ReLayout) || !isFloat(x.physcLayoutsHash.dataKind)) continue;
    bool candidate = true;
    for (const int32_t i : x.inputs) {
      // The model's caller sees these operands with their present data kind, so an operator
      // touching them stays in float.
      if (modelInputs.count(i) != 0 || rewrite.IsModelOutput(i)) candidate = false;
    }
    for (const int32_t o : x.outputs) {
      if (rewrite.IsModelOutput(o)) candidate = false;
    }
    if (!candidate) continue;
    DnnOperator moved = x;
    bool fits = true;
    for (size_t k = 0; fits && k < x.inputs.size(); ++k) {
      const int32_t i = x.inputs[k];
      if (!model.IsRWOperandIndexValid(i)) return false;
      const int32_t p = operands[static_cast<size_t>(i)].producer;
      // Operators reading model inputs were passed over above, so an input without a valid
      // producer here counts as a broken graph.
      if (!model.IsOperatorIndexValid(p)) return false;
      // An input that is not float needs no dequantize before it and is kept as it is.
      if (!isFloat(kindOf(i))) continue;
      const DnnOperator& producer = model.operators[static_cast<size_t>(p)];
      if (!isDequantize(producer) || producer.inputs.size() != 1 || producer.outputs.size() != 1) {
        fits = false;
        break;
      }
      // Neighbouring operators meet here: if the producer before the conversions was already moved
      // to write this s8 operand, both now share it directly.
      moved.inputs[k] = producer.inputs[0];
    }
    for (size_t k = 0; fits && k < x.outputs.size(); ++k) {
      const int32_t o = x.outputs[k];
      if (!model.IsRWOperandIndexValid(o)) return false;
      int32_t c = -1;
      // An output with several readers stays float, since one of them could need the value that
      // the quantize consumes.
      if (!rewrite.SingleConsumer(o, c)) {
        fits = false;
        break;
      }
      if (!model.IsOperatorIndexValid(c)) return false;
      if (!isFloat(kindOf(o))) continue;
      const DnnOperator& consumer = model.operators[static_cast<size_t>(c)];
      if (!isQuantize(consumer) || consumer.inputs.size() != 1 || consumer.outputs.size() != 1) {
        fits = false;
        break;
      }
      moved.outputs[k] = consumer.outputs[0];
    }
    if (!fits) continue;
    // Only the data kind changes; the layout and device already chosen for the operator are kept.
    const DnnPhyscLayout hash{x.physcLayoutsHash.layoutKind, x.physcLayoutsHash.deviceKind, StorageDataKind::S8};
    const DnnPhyscLayouts layouts{x.inLayouts, x.outLayouts};
    if (!DnnOperator::ApplyPhyscLayouts(moved, layouts, hash, &operands, &model.readOnlyOperands)) continue;
    if (!isSupport.IsSupportOperator(moved, operands)) continue;
    const auto self = static_cast<int32_t>(xi);
    for (const int32_t i : x.inputs) {
      if (!isFloat(kindOf(i))) continue;
      std::set<int32_t>& consumers = operands[static_cast<size_t>(i)].consumers;
      consumers.erase(self);
      // A dequantize may feed several operators, so it goes only with its last reader. If two use
      // it, the first merely leaves the consumer set and the second marks it for removal.
      if (consumers.empty()) {
        rewrite.RemoveOperator(static_cast<size_t>(operands[static_cast<size_t>(i)].producer));
        rewrite.RemoveOperand(i);
      }
    }
    for (const int32_t o : x.outputs) {
      if (!isFloat(kindOf(o))) continue;
      // The check above established that this output has exactly one consumer, the quantize, so
      // taking the first entry is enough.
      rewrite.RemoveOperator(static_cast<size_t>(*operands[static_cast<size_t>(o)].consumers.begin()));
      rewrite.RemoveOperand(o);
    }
    for (int32_t& w : moved.weights) {
      if (!model.IsROOperandIndexValid(w)) return false;
      const DnnROOperand& weight = model.readOnlyOperands[static_cast<size_t>(w)];
      // Only float weights that carry quantization parameters are converted; others, such as
      // weights already in s8, are left alone.
      if (weight.tensorParams.isQuantized == 0 || !isFloat(weight.tensorParams.dataKind)) continue;
      const int32_t original = w;
      if (weight.consumers.size() > 1) {
        // Other readers still expect float values, so a shared weight is copied first. The copy
        // and the erase come before AddReadOnlyOperand, which may move the list's elements and
        // invalidate `weight`.
        DnnROOperand own = weight;
        own.consumers = {self};
        model.readOnlyOperands[static_cast<size_t>(w)].consumers.erase(self);
        const int32_t added = model.AddReadOnlyOperand(own);
        if (added < 0) return false;
        w = added;
      }
      // Looks the operand up by index again, because `weight` may no longer be valid and `w` may
      // now name the private copy.
      if (!model.readOnlyOperands[static_cast<size_t>(w)].QuantizeToS8()) {
        DRAV_LOG(Error) << "Failed to quantize read-only operand: " << original;
        return false;
      }
    }
    // `x` refers to this element and the loops above still needed its float operands, so the
    // replacement comes last.
    model.operators[xi] = moved;
    rewrite.changed = true;
  }
  return rewrite.Rebuild();
}

// Reverses InsertQuantize for pairs that no operator has absorbed: the quantize becomes the
// FakeQuantize, writes the dequantize's output, and takes its parameters from the s8 operand in
// between.
bool MergeQuantizePairs(DnnModel& model) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  GraphRewrite rewrite(model);
  for (size_t qi = 0; qi < model.operators.size(); ++qi) {
    if (rewrite.IsRemoved(qi) || !isQuantize(model.operators[qi])) continue;
    const DnnOperator& q = model.operators[qi];
    if (q.outputs.size() != 1 || !model.IsRWOperandIndexValid(q.outputs[0])) return false;
    const int32_t s = q.outputs[0];
    const DnnRWOperand& sOperand = model.readWriteOperands[static_cast<size_t>(s)];
    if (sOperand.producer != static_cast<int32_t>(qi)) {
      DRAV_LOG(Error) << "Model link error for operator: " << qi;
      return false;
    }
    int32_t d = -1;
    // The s8 operand is about to vanish, so nothing but the dequantize may read it.
    if (rewrite.IsModelOutput(s) || sOperand.tensorParams.dataKind != StorageDataKind::S8 ||
        sOperand.tensorParams.isQuantized == 0 || !rewrite.SingleConsumer(s, d)) {
      continue;
    }
    if (!model.IsOperatorIndexValid(d)) return false;
    const DnnOperator& dq = model.operators[static_cast<size_t>(d)];
    if (!isDequantize(dq)) continue;
    if (dq.outputs.size() != 1 || !model.IsRWOperandIndexValid(dq.outputs[0])) return false;
    const DnnQuantParams quant = sOperand.tensorParams.quant;
    DnnOperator fq = q;
    fq.kind = static_cast<int32_t>(OperatorKind::FakeQuantize);
    fq.outputs = dq.outputs;
    fq.physcLayoutsHash.dataKind = model.readWriteOperands[static_cast<size_t>(dq.outputs[0])].tensorParams.dataKind;
    fq.params.fakeQuantize = {quant.bitDepth, quant.fullRange, quant.axis, quant.numScaleAndZeroPoints};
    DnnROOperand scales;
    scales.name = sOperand.name;
    scales.tensorParams.dataKind = StorageDataKind::Fp32;
    scales.tensorParams.logicShape = TensorShape{quant.numScaleAndZeroPoints};
    scales.data = quant.scales;
    // The zero points share the scales' name and one-dimensional shape; only the data kind and the
    // data differ.
    DnnROOperand zeros = scales;
    zeros.tensorParams.dataKind = StorageDataKind::S8;
    zeros.data = quant.zeroPoints;
    // Adding read-only operands does not touch the operator list, so `q` and `dq` stay valid.
    const int32_t si = model.AddReadOnlyOperand(scales);
    const int32_t zi = model.AddReadOnlyOperand(zeros);
    if (si < 0 || zi < 0) return false;
    fq.weights = {si, zi};
    rewrite.RemoveOperand(s);
    rewrite.RemoveOperator(static_cast<size_t>(d));
    model.operators[qi] = fq;
    rewrite.changed = true;
  }
  return !rewrite.changed || rewrite.Rebuild();
}

bool MergeQuantize(DnnModel& model, const IFnIsSupportOperator& isSupport) {
  // The order matters: joining the pairs first would remove the very ReLayouts by which
  // QuantizeOperators recognizes its candidates.
  if (!QuantizeOperators(model, isSupport) || !MergeQuantizePairs(model)) return false;
  for (DnnOperator& op : model.operators) {
    // Applies to every ReLayout still in the model, including those unrelated to quantization, and
    // also when neither step changed anything.
    if (IsKind(op, OperatorKind::ReLayout)) op.physcLayoutsHash.layoutKind = TensorLayoutKind::NoLayout;
  }
  return true;
}

}  // namespace drav
