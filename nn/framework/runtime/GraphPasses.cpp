#include "nn/framework/runtime/GraphPasses.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/CompileOptions.h"
#include "nn/framework/runtime/DnnDevice.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"

namespace drav {

namespace {

bool unchanged(DnnModel&) { return true; }

bool mergeQuantizeStandIn(DnnModel&, const IFnIsSupportOperator&) { return true; }

bool mergeReLayoutStandIn(DnnModel&, const DnnDevice&) { return true; }

// An operand stored as `layout` asks, keeping its own data kind when the
// layout names none.
DnnPhyscLayout operandLayout(const DnnPhyscLayout& layout, const DnnRWOperand& operand) {
  DnnPhyscLayout result = layout;
  if (result.dataKind == StorageDataKind::Any) result.dataKind = operand.tensorParams.dataKind;
  return result;
}

// Works in two phases: first it stamps the model's inputs, each operator and each operator's
// outputs, then it compares what every operand holds with what its readers need. A false return
// can leave the model partly stamped, so the caller should not go on using it.
bool insertReLayoutStandIn(DnnModel& model, DnnLayoutRequirement& requirement, int32_t, uint8_t, int32_t,
                           const DnnDevice&) {
  // perOperator is indexed by operator position below, so it needs exactly one entry per operator.
  if (requirement.perOperator.size() != model.operators.size()) return false;
  std::vector<DnnRWOperand>& operands = model.readWriteOperands;
  for (const int32_t i : model.inputs) {
    if (!model.IsRWOperandIndexValid(i)) return false;
    operands[static_cast<size_t>(i)].physcLayout =
        operandLayout(requirement.ioLayout, operands[static_cast<size_t>(i)]);
  }
  for (size_t o = 0; o < model.operators.size(); ++o) {
    DnnOperator& op = model.operators[o];
    DnnPhyscLayout hash = requirement.perOperator[o];
    // Same rule as operandLayout: a requirement that names no data kind leaves the operator's own
    // in place.
    if (hash.dataKind == StorageDataKind::Any) hash.dataKind = op.physcLayoutsHash.dataKind;
    const DnnPhyscLayouts layouts{{hash}, {hash}};
    if (!DnnOperator::ApplyPhyscLayouts(op, layouts, hash, &operands, &model.readOnlyOperands)) {
      DRAV_LOG(Error) << "Op[" << o << "] cannot take the layout " << GetLayoutKindName(hash.layoutKind);
      return false;
    }
    for (const int32_t out : op.outputs) {
      if (!model.IsRWOperandIndexValid(out)) return false;
      DnnRWOperand& operand = operands[static_cast<size_t>(out)];
      // Passing Any makes operandLayout keep each output's own data kind, so outputs of one
      // operator may differ in data kind while sharing its layout and device.
      operand.physcLayout = operandLayout({hash.layoutKind, hash.deviceKind, StorageDataKind::Any}, operand);
    }
  }
  // Relayouts are the graph-pass library's: a pair of layouts that would
  // need one fails.
  const auto differ = [&](int32_t operandIdx, TensorLayoutKind wanted, const char* who, size_t whoIdx) {
    const TensorLayoutKind held = operands[static_cast<size_t>(operandIdx)].physcLayout.layoutKind;
    // Only the layout kind is compared; a difference in device or data kind alone does not count
    // as needing a relayout.
    if (held == wanted) return false;
    // `who` arrives with its bracket open, as in "Op[", and the text after the index closes it.
    DRAV_LOG(Error) << "readWriteOperand[" << operandIdx << "] is " << GetLayoutKindName(held) << " but " << who
                    << whoIdx << "] needs " << GetLayoutKindName(wanted) << ": no relayout can be inserted";
    return true;
  };
  // A second loop, because an operand's final layout is known only once its producer has been
  // stamped. If operator 0 writes one layout kind and operator 1 needs another, their shared
  // operand fails here.
  for (size_t o = 0; o < model.operators.size(); ++o) {
    const DnnOperator& op = model.operators[o];
    for (const int32_t in : op.inputs) {
      if (!model.IsRWOperandIndexValid(in)) return false;
      if (differ(in, op.physcLayoutsHash.layoutKind, "Op[", o)) return false;
    }
  }
  for (size_t i = 0; i < model.outputs.size(); ++i) {
    const int32_t out = model.outputs[i];
    if (!model.IsRWOperandIndexValid(out)) return false;
    if (differ(out, requirement.ioLayout.layoutKind, "output[", i)) return false;
    // The layout kind already matches at this point, so this changes at most the device and data
    // kind, and the operator checks above still hold.
    operands[static_cast<size_t>(out)].physcLayout =
        operandLayout(requirement.ioLayout, operands[static_cast<size_t>(out)]);
  }
  return true;
}

DnnGraphPasses& table() {
  // Built on first use, so a registration made during static initialisation finds it ready. Later
  // replacement takes no lock and must not overlap with a compile reading the table.
  static DnnGraphPasses passes = StandInGraphPasses();
  return passes;
}

}  // namespace

DnnGraphPasses StandInGraphPasses() {
  DnnGraphPasses passes;
  passes.removeTrivialOperators = unchanged;
  passes.matchShuffleCh = unchanged;
  passes.mergeScale2BN = unchanged;
  passes.mergeBN2Conv = unchanged;
  passes.mergeBN2FullCon = unchanged;
  passes.removeOrphanROOperands = unchanged;
  passes.fuseActivation = unchanged;
  passes.insertQuantize = unchanged;
  passes.mergeQuantize = mergeQuantizeStandIn;
  passes.insertReLayout = insertReLayoutStandIn;
  passes.mergeReLayout = mergeReLayoutStandIn;
  return passes;
}

void RegisterGraphPasses(const DnnGraphPasses& passes) {
  // Checked before the assignment, so callers of the table can invoke entries without null tests.
  DRAV_CHECK(passes.removeTrivialOperators && passes.matchShuffleCh && passes.mergeScale2BN && passes.mergeBN2Conv &&
             passes.mergeBN2FullCon && passes.removeOrphanROOperands && passes.fuseActivation &&
             passes.insertQuantize && passes.mergeQuantize && passes.insertReLayout && passes.mergeReLayout);
  table() = passes;
}

// Returns the live table, not a copy: a reference held across a registration or reset sees the new
// entries.
const DnnGraphPasses& GetGraphPasses() { return table(); }

void ResetGraphPasses() { table() = StandInGraphPasses(); }

}  // namespace drav
