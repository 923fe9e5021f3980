// What compilation derives from a loaded model: the execution order, data
// kinds, the read-write operands' layouts, the data still needed and the
// tuning entry of a GPU.
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"
#include "nn/framework/runtime/OperatorHelpers.h"

namespace drav {

namespace {

// Visits each operator of an order with its data-kind rule.
class DataKindVisitor : public DnnModelVisitor {
 public:
  // Keeps a reference to the model, which must outlive the visitor.
  DataKindVisitor(DnnModel& model, StorageDataKind floatKind) : mModel(model), mFloatKind(floatKind) {}
  // Has no range check of its own: VisitOperators tests each index of an order before it calls
  // this.
  bool Visit(int32_t i) override {
    return DnnOperator::DeduceDataKind(mModel.operators[static_cast<size_t>(i)], mModel.readWriteOperands,
                                       mModel.readOnlyOperands, mFloatKind);
  }

 private:
  DnnModel& mModel;
  StorageDataKind mFloatKind;
};

}  // namespace

// Replays the stored order with one flag per operand, set once the operand has a value. With graph
// input 0, an operator reading 0 and writing 1, then one reading 1 and writing 2, output 2 passes;
// with the two operators swapped, the read of 1 finds its flag unset and the answer is false.
bool DnnModel::CheckDataflowOrder() const {
  if (!IsComplete()) return false;
  const auto numRWOperands = static_cast<int32_t>(readWriteOperands.size());
  std::vector<uint8_t> produced(readWriteOperands.size(), 0);
  for (const int32_t operandIdx : inputs) {
    DRAV_CHECK(operandIdx >= 0 && operandIdx < numRWOperands);
    if (produced[static_cast<size_t>(operandIdx)] != 0) return false;
    produced[static_cast<size_t>(operandIdx)] = 1;
  }
  for (const DnnOperator& op : operators) {
    for (const int32_t operandIdx : op.inputs) {
      DRAV_CHECK(operandIdx >= 0 && operandIdx < numRWOperands);
      // Tested before this operator's outputs are flagged, so an operator that reads its own
      // output fails.
      if (produced[static_cast<size_t>(operandIdx)] == 0) return false;
    }
    for (const int32_t operandIdx : op.outputs) {
      DRAV_CHECK(operandIdx >= 0 && operandIdx < numRWOperands);
      // Graph inputs are flagged from the start, so writing to one counts as a second write.
      if (produced[static_cast<size_t>(operandIdx)] != 0) return false;
      produced[static_cast<size_t>(operandIdx)] = 1;
    }
  }
  for (const int32_t operandIdx : outputs) {
    DRAV_CHECK(operandIdx >= 0 && operandIdx < numRWOperands);
    if (produced[static_cast<size_t>(operandIdx)] == 0) return false;
  }
  return true;
}

// The check of the stored order uses only the operators' own lists, but the walk follows the
// producer links, so the operands must have been linked before the walk can be relied on.
bool DnnModel::FillExecutionOrder(std::vector<int32_t>& order, bool force) const {
  order.clear();
  if (operators.empty()) return false;
  if (!force && CheckDataflowOrder()) {
    for (size_t i = 0; i < operators.size(); ++i) order.push_back(static_cast<int32_t>(i));
    return true;
  }
  ExecutionOrderWriter writer(order);
  return VisitInDependencyOrder(writer);
}

// Depth-first walk with its own stack, so a long chain of operators does not deepen the call
// stack. For operator 0 producing what operator 1 reads, and an output made by 1, the stack goes
// {1}, {1, 0}; 0 is visited and popped, then 1.
bool DnnModel::VisitInDependencyOrder(DnnModelVisitor& visitor) const {
  if (outputs.empty() || operators.empty()) return false;
  struct VisitState {
    // How many inputs have been entered so far. Nonzero while done is 0 marks an operator in
    // progress.
    int32_t nextInput = 0;
    uint8_t done = 0;
  };
  std::vector<VisitState> states(operators.size());
  std::vector<int32_t> stack;
  // Pushes the producer of an operand unless there is none or it is done;
  // false for a bad producer or one already in progress (a cycle).
  const auto enter = [&](int32_t operand) {
    const int32_t p = GetProducingOperator(operand);
    if (p == -1) return true;
    if (!IsOperatorIndexValid(p)) return false;
    VisitState& state = states[static_cast<size_t>(p)];
    if (state.done != 0) return true;
    // Its inputs are being walked: the graph has a cycle.
    if (state.nextInput != 0) return false;
    stack.push_back(p);
    return true;
  };
  for (const int32_t output : outputs) {
    if (!enter(output)) return false;
    // Each output's producer goes to completion before the next output.
    while (!stack.empty()) {
      // A copy, since the push in enter may move the stack's storage.
      const int32_t e = stack.back();
      const DnnOperator& op = operators[static_cast<size_t>(e)];
      VisitState& state = states[static_cast<size_t>(e)];
      if (static_cast<size_t>(state.nextInput) < op.inputs.size()) {
        const int32_t input = op.inputs[static_cast<size_t>(state.nextInput)];
        // Must come before enter: the raised count marks this operator as in progress, so that one
        // reading its own output is found to be a cycle instead of being pushed again.
        ++state.nextInput;
        if (!enter(input)) return false;
        continue;
      }
      // Reached once each input's producer is done, or at once for an operator without inputs.
      if (!visitor.Visit(e)) return false;
      state.done = 1;
      stack.pop_back();
    }
  }
  return true;
}

bool DnnModel::VisitOperators(DnnModelVisitor& visitor, const std::vector<int32_t>& order) const {
  if (operators.empty()) return false;
  if (order.empty()) {
    for (size_t i = 0; i < operators.size(); ++i) {
      if (!visitor.Visit(static_cast<int32_t>(i))) return false;
    }
    return true;
  }
  for (const int32_t i : order) {
    // Indices are tested one by one, so the operators ahead of a bad index have already been
    // visited when this returns false.
    if (!IsOperatorIndexValid(i) || !visitor.Visit(i)) return false;
  }
  return true;
}

bool DnnModel::CalculateDataKinds(const std::vector<int32_t>& order, StorageDataKind floatKind) {
  if (!IsComplete()) return false;
  DataKindVisitor visitor(*this, floatKind);
  return VisitOperators(visitor, order);
}

// An empty order sets only the graph inputs' layouts; it does not stand for the stored order as it
// does in VisitOperators. On false, the layouts set so far remain.
bool DnnModel::DeducePhyscLayouts(const std::vector<int32_t>& order) {
  if (operators.empty()) return false;
  // No layout or a single one goes with any number of inputs; from two on there must be one each.
  // For 3 inputs, counts 0, 1 and 3 pass and 2 fails.
  if (inLayouts.size() >= 2 && inLayouts.size() != inputs.size()) return false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!IsRWOperandIndexValid(inputs[i])) return false;
    readWriteOperands[static_cast<size_t>(inputs[i])].physcLayout = SelectPhyscLayout(inLayouts, i);
  }
  for (const int32_t o : order) {
    if (!IsOperatorIndexValid(o)) return false;
    const DnnOperator& op = operators[static_cast<size_t>(o)];
    if (op.outLayouts.size() >= 2 && op.outLayouts.size() != op.outputs.size()) return false;
    for (size_t i = 0; i < op.outputs.size(); ++i) {
      if (!IsRWOperandIndexValid(op.outputs[i])) return false;
      readWriteOperands[static_cast<size_t>(op.outputs[i])].physcLayout = SelectPhyscLayout(op.outLayouts, i);
    }
  }
  return true;
}

// Rebuilds the weight consumers first, so the decision rests on the current operators; if that
// fails, nothing is released. A consumer with mCanReleaseWeightsData set does not hold the data,
// and an operand without consumers loses its data too.
void DnnModel::ReleaseUnusedROData() {
  DnnModelEditor editor(*this);
  if (!editor.LinkWeights()) return;
  for (DnnROOperand& operand : readOnlyOperands) {
    bool stillRead = false;
    for (const int32_t consumer : operand.consumers) {
      if (IsOperatorIndexValid(consumer) && !operators[static_cast<size_t>(consumer)].mCanReleaseWeightsData) {
        stillRead = true;
        break;
      }
    }
    if (!stillRead) operand.data = MemBlob();
  }
}

bool DnnModel::LoadTuningTable(DnnNamedTuningTable& table, DeviceKind deviceKind, const DnnGpuArch& gpu) const {
  table.clear();
  if (deviceKind != DeviceKind::OpenCL) return true;
  const uint64_t wanted = gpu.GetTuningKey(false);
  const auto found = tuningTablesForOcl.lower_bound(wanted);
  // The upper 32 bits of a key must match. For a wanted key with halves (3, 2), entries (3, 1) and
  // (3, 4) give (3, 4); if (3, 1) is the last entry of 3, the search lands on a larger upper half
  // or the end, and the table stays empty with a true result.
  if (found == tuningTablesForOcl.end() || (found->first >> 32) != (wanted >> 32)) return true;
  DnnGpuArch chosen;
  chosen.SetFromTuningKey(static_cast<uint32_t>(found->first), static_cast<uint32_t>(found->first >> 32));
  DRAV_LOG(Verbose) << "Load tuning table for " << GetGpuFamilyName(chosen.architecture) << ": " << chosen.major;
  const auto again = tuningTablesForOcl.find(found->first);
  if (again == tuningTablesForOcl.end()) return false;
  table = again->second;
  return true;
}

}  // namespace drav
