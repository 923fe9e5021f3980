/*
 * Rebuilds the operator list in two passes, copying operators over and placing conversions right
 * before or after them. The device pass comes first and emits one layout entry per operator it
 * writes, its own conversions included; the layout pass reads those entries in step with the
 * rewritten operators, so the passes cannot trade places. Both work on local copies of the operand
 * list and append to its end, which keeps existing operand indices valid. Producers and consumers
 * are relinked on the local lists, and these are swapped into the model only once linking
 * succeeds.
 */
#include "nn/framework/ops/passes/ReLayoutInsertion.h"

#include <algorithm>

#include "nn/framework/ops/passes/GraphRewrite.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/CompileOptions.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/OperatorHelpers.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

namespace {

// The operator's own hash names no layout and any data kind, because a conversion has a different
// layout on each side; those sit in slot 0 of inLayouts and outLayouts. Only the device is
// recorded in the hash.
DnnOperator makeReLayout(int32_t from, int32_t to, const DnnPhyscLayout& in, const DnnPhyscLayout& out,
                         DeviceKind device, StorageDataKind src, StorageDataKind dst) {
  DnnOperator op;
  op.kind = static_cast<int32_t>(OperatorKind::ReLayout);
  op.inputs = {from};
  op.outputs = {to};
  op.inLayouts = {in};
  op.outLayouts = {out};
  op.physcLayoutsHash = {TensorLayoutKind::NoLayout, device, StorageDataKind::Any};
  op.params.reLayout.srcDataKind = static_cast<uint32_t>(src);
  op.params.reLayout.dstDataKind = static_cast<uint32_t>(dst);
  return op;
}

// Appends a copy of `source` stored as `layout`, its logical shape
// reordered from the axis order of `sourceLayout` to that of `layout`.
int32_t addOperandWithLayout(std::vector<DnnRWOperand>& list, const DnnPhyscLayout& layout, const DnnRWOperand& source,
                             const DnnPhyscLayout& sourceLayout) {
  const auto to = static_cast<int32_t>(layout.layoutKind);
  const auto from = static_cast<int32_t>(sourceLayout.layoutKind);
  DRAV_CHECK(to >= 0 && to < TensorLayoutKindCount);
  DRAV_CHECK(from >= 0 && from < TensorLayoutKindCount);
  // The copy must be taken before push_back: callers pass a `source` that lives inside `list`, and
  // growing the vector may move it.
  DnnRWOperand copy = source;
  copy.physcLayout = layout;
  // The source's links belong to other operators, so the new tensor starts without a producer or
  // consumers and gets its own when the rebuilt graph is linked.
  copy.producer = -1;
  copy.consumers.clear();
  const TensorLayoutKind target = GetCanonicalLayoutKind(layout.layoutKind);
  const TensorLayoutKind origin = GetCanonicalLayoutKind(sourceLayout.layoutKind);
  TensorShape reordered;
  // The shape changes only when both layouts have a known axis order and the orders differ;
  // otherwise, or when the reordering fails, the source's shape is kept. From batch, channels,
  // height, width to a channels-last order, 1,3,224,224 becomes 1,224,224,3. A pure device move
  // keeps the layout kind and so the shape.
  if (target != origin && target != TensorLayoutKind::NoLayout && origin != TensorLayoutKind::NoLayout &&
      CalcPhysicalShape(reordered, source.tensorParams.logicShape, target, origin, 0)) {
    copy.tensorParams.logicShape = reordered;
  }
  list.push_back(copy);
  return static_cast<int32_t>(list.size() - 1);
}

bool adaptToRank(TensorLayoutKind& kind, TensorLayoutKind current) { return AdaptLayoutKindToRank(kind, current); }

bool isModelInput(const std::vector<int32_t>& inputs, int32_t operand) {
  return std::find(inputs.begin(), inputs.end(), operand) != inputs.end();
}

// The small-channel rule: a convolution whose input channels fill less
// than one channel block reads its input in the small-channel layout.
bool smallChannelApplies(bool& applies, const DnnModel& model, const DnnOperator& op, int32_t smallKind,
                         bool inputsOnly, int32_t blockBytes, const std::vector<DnnRWOperand>& operands) {
  // The return value tells whether the rule could be evaluated, `applies` carries the answer.
  // Callers must treat false as a failed step, not as a rule that does not apply.
  applies = false;
  const bool conv1 = IsKind(op, OperatorKind::Conv1D);
  const bool conv2 = IsKind(op, OperatorKind::Conv2D);
  if (smallKind <= 0 || (!conv1 && !conv2)) return true;
  // A convolution with its weights as inputs is not one the rule knows:
  // the step fails rather than ending the process.
  if (op.inputs.size() != 1) {
    DRAV_LOG(Error) << "Convolution " << op.name << " has " << op.inputs.size()
                    << " inputs: the small-channel rule needs one";
    return false;
  }
  const int32_t inC = conv1 ? op.params.conv1D.inC : op.params.conv2D.inC;
  const int32_t groups = conv1 ? op.params.conv1D.groups : op.params.conv2D.groups;
  // Requiring more than one channel keeps a plain convolution with inC 1 and groups 1 from
  // counting as depthwise.
  const bool depthwise = inC == groups && inC > 1;
  const int32_t in = op.inputs[0];
  if (!model.IsRWOperandIndexValid(in)) return false;
  const uint32_t size = GetDataKindSize(operands[static_cast<size_t>(in)].tensorParams.dataKind);
  if (size == 0) return false;
  // With 4-byte elements and a 16-byte block, 3 channels take 12 bytes and the rule applies; 4
  // channels take 16 and it does not. The product is computed in 64 bits. The membership test uses
  // the model's original input list: operators still name the original operands, while the layout
  // pass has already replaced entries in its local list.
  if (static_cast<int64_t>(inC) * size < blockBytes &&
      (!inputsOnly || (isModelInput(model.inputs, in) && !depthwise))) {
    applies = true;
  }
  return true;
}

}  // namespace

// Needs exactly one layout entry per operator. Devices are filled in and layouts deduced on the
// model itself; the moves are then built on local lists.
bool InsertDeviceReLayouts(DnnModel& model, const DnnPhyscLayout& ioLayout,
                           const std::vector<DnnPhyscLayout>& opLayouts, std::vector<DnnPhyscLayout>& newOpLayouts) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  if (opLayouts.size() != model.operators.size()) return false;
  for (size_t i = 0; i < model.operators.size(); ++i) {
    DnnOperator& op = model.operators[i];
    const DeviceKind d = opLayouts[i].deviceKind;
    SetUnsetDeviceKinds(d, op.inLayouts);
    SetUnsetDeviceKinds(d, op.outLayouts);
    // An entry with device Any expresses no wish, so the operator's own device kind stays.
    if (d != DeviceKind::Any) op.physcLayoutsHash.deviceKind = d;
  }
  SetUnsetDeviceKinds(ioLayout.deviceKind, model.inLayouts);
  SetUnsetDeviceKinds(ioLayout.deviceKind, model.outLayouts);
  std::vector<int32_t> order;
  // The walk below compares each wanted device with the one held by the operand, so deduction has
  // to come after the device kinds are filled in and before that comparison.
  if (!model.FillExecutionOrder(order, false) || !model.DeducePhyscLayouts(order)) return false;

  std::vector<DnnOperator> operators;
  std::vector<DnnRWOperand> operands = model.readWriteOperands;
  std::vector<int32_t> inputs = model.inputs;
  std::vector<int32_t> outputs = model.outputs;
  newOpLayouts.clear();
  const auto moveToDevice = [&](int32_t operand, DeviceKind device) {
    // Taken by value, since the operand list grows in the next call and a reference into it could
    // dangle.
    const DnnPhyscLayout held = operands[static_cast<size_t>(operand)].physcLayout;
    DnnPhyscLayout moved = held;
    moved.deviceKind = device;
    const int32_t copy = addOperandWithLayout(operands, moved, operands[static_cast<size_t>(operand)], held);
    const StorageDataKind kind = operands[static_cast<size_t>(operand)].tensorParams.dataKind;
    // Only the device differs between the two sides; layout and data kind stay the same. The
    // conversion is assigned to the larger of the two device kinds, whichever direction the tensor
    // moves.
    operators.push_back(makeReLayout(operand, copy, held, moved, std::max(held.deviceKind, device), kind, kind));
    // Keeps the entries in step with the operators. No layout and data kind Any ask for nothing,
    // so the layout pass copies this conversion through unchanged.
    newOpLayouts.push_back({TensorLayoutKind::NoLayout, device, StorageDataKind::Any});
    return copy;
  };
  for (size_t i = 0; i < model.operators.size(); ++i) {
    DnnOperator op = model.operators[i];
    for (size_t j = 0; j < op.inputs.size(); ++j) {
      const int32_t in = op.inputs[j];
      if (!model.IsRWOperandIndexValid(in)) return false;
      const DeviceKind wanted = SelectPhyscLayout(op.inLayouts, j).deviceKind;
      // Each input slot that needs a move gets its own copy, even when another operator already
      // moved the same tensor to that device. Joining such copies is left to
      // RemoveDuplicateReLayouts.
      if (wanted != operands[static_cast<size_t>(in)].physcLayout.deviceKind) op.inputs[j] = moveToDevice(in, wanted);
    }
    // Pushed after its moves, so that every copy is written before the operator reads it.
    operators.push_back(op);
    newOpLayouts.push_back(opLayouts[i]);
  }
  // Only the outputs need handling at the boundary: a model input held on another device is moved
  // in front of each reader by the loop above.
  for (size_t i = 0; i < outputs.size(); ++i) {
    const int32_t out = outputs[i];
    if (!model.IsRWOperandIndexValid(out)) return false;
    const DeviceKind wanted = SelectPhyscLayout(model.outLayouts, i).deviceKind;
    if (wanted != operands[static_cast<size_t>(out)].physcLayout.deviceKind) outputs[i] = moveToDevice(out, wanted);
  }
  DnnModelEditor rebuilt(operators, inputs, outputs, model.readOnlyOperands, operands);
  // A failed link returns before the swaps, so the model keeps its old operator, output and
  // operand lists.
  if (!rebuilt.LinkOperands(false)) return false;
  model.operators.swap(operators);
  model.outputs.swap(outputs);
  model.readWriteOperands.swap(operands);
  return true;
}

// Each operator is handled on its own: its inputs are converted before it and its outputs
// converted back after it, so the original operands keep their layouts and neighbours need no
// knowledge of each other. Back-to-back conversions that arise between two changed operators are
// for the merging pass to cancel.
bool InsertLayoutReLayouts(DnnModel& model, const DnnPhyscLayout& ioLayout,
                           const std::vector<DnnPhyscLayout>& opLayouts, int32_t smallChannelLayoutKind,
                           bool smallChannelGraphInputsOnly, int32_t blockSizeInBytes,
                           const IFnIsSupportOperator& device) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  if (opLayouts.size() != model.operators.size()) return false;
  std::vector<DnnOperator> operators;
  std::vector<DnnRWOperand> operands = model.readWriteOperands;
  std::vector<int32_t> inputs = model.inputs;
  std::vector<int32_t> outputs = model.outputs;
  // Looks the operand up by index on each call, so it stays correct while the list grows and also
  // works for operands just added.
  const auto dataKindOf = [&](int32_t operand) { return operands[static_cast<size_t>(operand)].tensorParams.dataKind; };

  // The model inputs: the caller hands them in the requested layout and
  // data kind, a ReLayout gives the graph the operand it had.
  for (size_t k = 0; k < inputs.size(); ++k) {
    const int32_t r = inputs[k];
    if (!model.IsRWOperandIndexValid(r)) return false;
    const DnnPhyscLayout held = SelectPhyscLayout(model.inLayouts, k);
    TensorLayoutKind kind = held.layoutKind;
    // A layout change needs a known layout on both sides; a tensor without one keeps it and can
    // only change data kind. The requested kind is fitted to the tensor's rank first, and failing
    // to fit it fails the step.
    if (held.layoutKind != TensorLayoutKind::NoLayout && ioLayout.layoutKind != TensorLayoutKind::NoLayout) {
      kind = ioLayout.layoutKind;
      if (!adaptToRank(kind, held.layoutKind)) return false;
    }
    const bool dataChanges = ioLayout.dataKind != StorageDataKind::Any && ioLayout.dataKind != dataKindOf(r);
    if (kind == held.layoutKind && !dataChanges) continue;
    DnnPhyscLayout outside = held;
    outside.layoutKind = kind;
    if (dataChanges) outside.dataKind = ioLayout.dataKind;
    const int32_t added = addOperandWithLayout(operands, outside, operands[static_cast<size_t>(r)], held);
    // Must come before the ReLayout is made, which reads the added operand's data kind as its
    // source.
    if (dataChanges) operands[static_cast<size_t>(added)].tensorParams.dataKind = ioLayout.dataKind;
    operators.push_back(makeReLayout(added, r, outside, held, held.deviceKind, dataKindOf(added), dataKindOf(r)));
    // Only the boundary entry changes. The graph goes on reading `r`, now written by the
    // conversion, so no operator has to be rewired.
    inputs[k] = added;
  }

  for (size_t i = 0; i < model.operators.size(); ++i) {
    const DnnOperator& op = model.operators[i];
    const DnnPhyscLayout& wanted = opLayouts[i];
    bool small = false;
    if (!smallChannelApplies(small, model, op, smallChannelLayoutKind, smallChannelGraphInputsOnly, blockSizeInBytes,
                             operands)) {
      return false;
    }
    // The small-channel layout concerns the input side alone; the outputs still follow the wanted
    // layout.
    const TensorLayoutKind inKind = small ? static_cast<TensorLayoutKind>(smallChannelLayoutKind) : wanted.layoutKind;
    const bool inputsChange = inKind != TensorLayoutKind::NoLayout && !AllLayoutKindsAre(inKind, op.inLayouts);
    const bool outputsChange =
        wanted.layoutKind != TensorLayoutKind::NoLayout && !AllLayoutKindsAre(wanted.layoutKind, op.outLayouts);
    const StorageDataKind dataKind =
        wanted.dataKind != StorageDataKind::Any ? wanted.dataKind : op.physcLayoutsHash.dataKind;
    const bool dataChanges = dataKind != op.physcLayoutsHash.dataKind;
    if (!inputsChange && !outputsChange && !dataChanges) {
      operators.push_back(op);
      continue;
    }
    DnnOperator moved = op;
    DnnPhyscLayouts layouts{op.inLayouts, op.outLayouts};
    const DnnPhyscLayout hash{wanted.layoutKind, op.physcLayoutsHash.deviceKind, dataKind};
    // An operator the device cannot run as asked keeps its layouts.
    if (!ConvertPhyscLayoutKinds(layouts.inLayouts, layouts.outLayouts, wanted.layoutKind,
                                 op.physcLayoutsHash.layoutKind) ||
        !DnnOperator::ApplyPhyscLayouts(moved, layouts, hash, &operands, &model.readOnlyOperands) ||
        !device.IsSupportOperator(moved, operands)) {
      operators.push_back(op);
      continue;
    }
    if (small && !ReplaceLayoutKinds(inKind, moved.inLayouts, false)) return false;
    if (inputsChange || dataChanges) {
      for (size_t j = 0; j < op.inputs.size(); ++j) {
        const int32_t in = op.inputs[j];
        if (!model.IsRWOperandIndexValid(in)) return false;
        const DnnPhyscLayout held = SelectPhyscLayout(op.inLayouts, j);
        const bool layoutChanges = held.layoutKind != TensorLayoutKind::NoLayout && held.layoutKind != inKind;
        // An input follows the operator's new data kind only if its layout names a data kind
        // compatible with it; otherwise it keeps the kind it has. Inputs needing neither change
        // are read directly.
        const StorageDataKind u = held.dataKind != StorageDataKind::Any && IsDataKindCompatible(dataKind, held.dataKind)
                                      ? dataKind
                                      : dataKindOf(in);
        if (!layoutChanges && u == dataKindOf(in)) continue;
        const DnnPhyscLayout converted{inKind, held.deviceKind, held.dataKind};
        const int32_t added = addOperandWithLayout(operands, converted, operands[static_cast<size_t>(in)], held);
        operands[static_cast<size_t>(added)].tensorParams.dataKind = u;
        operators.push_back(makeReLayout(in, added, held, converted, held.deviceKind, dataKindOf(in), u));
        moved.inputs[j] = added;
      }
    }
    // Remembered as an index because the pushes below may reallocate the list, which would leave a
    // reference dangling.
    const size_t movedAt = operators.size();
    operators.push_back(moved);
    if (!outputsChange) continue;
    for (size_t j = 0; j < op.outputs.size(); ++j) {
      const int32_t out = op.outputs[j];
      if (!model.IsRWOperandIndexValid(out)) return false;
      const DnnPhyscLayout held = SelectPhyscLayout(op.outLayouts, j);
      const bool layoutChanges = held.layoutKind != TensorLayoutKind::NoLayout && held.layoutKind != wanted.layoutKind;
      const StorageDataKind t = held.dataKind != StorageDataKind::Any && IsDataKindCompatible(dataKind, held.dataKind)
                                    ? dataKind
                                    : dataKindOf(out);
      if (!layoutChanges && t == dataKindOf(out)) continue;
      const DnnPhyscLayout converted{wanted.layoutKind, held.deviceKind, held.dataKind};
      const int32_t added = addOperandWithLayout(operands, converted, operands[static_cast<size_t>(out)], held);
      operands[static_cast<size_t>(added)].tensorParams.dataKind = t;
      // The operator now writes the added operand and the conversion writes the original one from
      // it, so other readers of that output, and the model's output list, still find what they
      // expect.
      operators[movedAt].outputs[j] = added;
      operators.push_back(makeReLayout(added, out, converted, held, held.deviceKind, t, dataKindOf(out)));
    }
  }

  // The model outputs: handed out in the requested layout and data kind.
  for (size_t k = 0; k < outputs.size(); ++k) {
    const int32_t r = outputs[k];
    if (!model.IsRWOperandIndexValid(r)) return false;
    const DnnPhyscLayout held = SelectPhyscLayout(model.outLayouts, k);
    TensorLayoutKind kind = held.layoutKind;
    if (held.layoutKind != TensorLayoutKind::NoLayout && ioLayout.layoutKind != TensorLayoutKind::NoLayout) {
      kind = ioLayout.layoutKind;
      if (!adaptToRank(kind, held.layoutKind)) return false;
    }
    const bool dataChanges = ioLayout.dataKind != StorageDataKind::Any && ioLayout.dataKind != dataKindOf(r);
    if (kind == held.layoutKind && !dataChanges) continue;
    DnnPhyscLayout outside = held;
    outside.layoutKind = kind;
    if (dataChanges) outside.dataKind = ioLayout.dataKind;
    const int32_t added = addOperandWithLayout(operands, outside, operands[static_cast<size_t>(r)], held);
    if (dataChanges) operands[static_cast<size_t>(added)].tensorParams.dataKind = ioLayout.dataKind;
    operators.push_back(makeReLayout(r, added, held, outside, held.deviceKind, dataKindOf(r), dataKindOf(added)));
    outputs[k] = added;
  }

  DnnModelEditor rebuilt(operators, inputs, outputs, model.readOnlyOperands, operands);
  if (!rebuilt.LinkOperands(false)) return false;
  model.operators.swap(operators);
  model.inputs.swap(inputs);
  model.outputs.swap(outputs);
  model.readWriteOperands.swap(operands);
  // The recorded boundary layouts are updated at the very end, because the input and output loops
  // above need the old kinds to know what to convert from.
  return ReplaceLayoutKinds(ioLayout.layoutKind, model.inLayouts, true) &&
         ReplaceLayoutKinds(ioLayout.layoutKind, model.outLayouts, true);
}

bool InsertReLayout(DnnModel& model, DnnLayoutRequirement& requirement, int32_t smallChannelLayoutKind,
                    uint8_t smallChannelGraphInputsOnly, int32_t blockSizeInBytes, const DnnDevice& device) {
  std::vector<DnnPhyscLayout> newOpLayouts;
  // The layout step takes newOpLayouts rather than the requirement's own list, which no longer
  // matches once moves are inserted: 3 operators with one moved input become 4 operators and 4
  // entries. If the device step fails, the layout step does not run.
  return InsertDeviceReLayouts(model, requirement.ioLayout, requirement.perOperator, newOpLayouts) &&
         InsertLayoutReLayouts(model, requirement.ioLayout, newOpLayouts, smallChannelLayoutKind,
                               smallChannelGraphInputsOnly != 0, blockSizeInBytes, device);
}

}  // namespace drav
