/*
 * Edits a model's graph in place and keeps the links between operands and operators in step with
 * it. The operators' index lists are the source; each operand's producer and consumers are derived
 * from them by LinkWeights and LinkOperands. ReplaceRWOperand finds the operators to change
 * through those consumer sets, so the operands must be linked before it is called.
 * CompactRWOperands renumbers the lists, links a second editor over the shortened operand list and
 * then swaps it in. Failures do not roll back what was already changed.
 */
#include "nn/framework/runtime/ModelEditor.h"

#include <algorithm>

#include "nn/framework/runtime/Logging.h"

namespace drav {

namespace {

template <class List>
bool isIndexOf(const List& list, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < list.size();
}

// Two editors may work on the very same list, as the pair in CompactRWOperands does for all but
// the read-write operands.
template <class List>
void swapUnlessShared(List& a, List& b) {
  if (&a != &b) a.swap(b);
}

}  // namespace

// Writes the ERROR line itself; code that has a more specific message to give uses isIndexOf
// instead.
bool DnnModelEditor::CheckOperatorIndex(int32_t i) const {
  if (isIndexOf(mOperators, i)) return true;
  DRAV_LOG(Error) << "Illegal operator index: " << i;
  return false;
}

bool DnnModelEditor::CheckROOperandIndex(int32_t i) const {
  if (isIndexOf(mReadOnlyOperands, i)) return true;
  DRAV_LOG(Error) << "Illegal read-only operand index: " << i;
  return false;
}

bool DnnModelEditor::CheckRWOperandIndex(int32_t i) const {
  if (isIndexOf(mReadWriteOperands, i)) return true;
  DRAV_LOG(Error) << "Illegal read-write operand index: " << i;
  return false;
}

// True only when the operator's weights all exist and none is quantized. A quantized weight gives
// false without a message, and so does a model without read-only operands, even for an operator
// that has no weights.
bool DnnModelEditor::CheckOperatorWeights(int32_t op) const {
  if (!CheckOperatorIndex(op)) return false;
  if (mReadOnlyOperands.empty()) return false;
  for (const int32_t w : mOperators[static_cast<size_t>(op)].weights) {
    if (!CheckROOperandIndex(w)) return false;
    if (mReadOnlyOperands[static_cast<size_t>(w)].tensorParams.isQuantized != 0) return false;
  }
  return true;
}

bool DnnModelEditor::LinkWeights() {
  // With nothing to link, the operators' weight lists are not looked at.
  if (mReadOnlyOperands.empty()) return true;
  for (DnnROOperand& operand : mReadOnlyOperands) operand.consumers.clear();
  if (mOperators.empty()) return false;
  for (size_t j = 0; j < mOperators.size(); ++j) {
    for (const int32_t w : mOperators[j].weights) {
      if (!isIndexOf(mReadOnlyOperands, w)) {
        DRAV_LOG(Error) << "Illegal weight index for operator: " << j;
        return false;
      }
      // A set insert: an operator that names the same weight twice is recorded once.
      mReadOnlyOperands[static_cast<size_t>(w)].consumers.insert(static_cast<int32_t>(j));
    }
  }
  return true;
}

bool DnnModelEditor::LinkOperands(bool rebuildInputsOutputs) {
  if (!LinkWeights()) return false;
  if (mReadWriteOperands.empty()) return false;
  // Old links have to go first: a producer left from an earlier link would make the loop below
  // report a second producer for an unchanged graph.
  for (DnnRWOperand& operand : mReadWriteOperands) {
    operand.producer = -1;
    operand.consumers.clear();
  }
  if (mOperators.empty()) return false;
  for (size_t j = 0; j < mOperators.size(); ++j) {
    const auto index = static_cast<int32_t>(j);
    const DnnOperator& op = mOperators[j];
    for (const int32_t u : op.inputs) {
      if (!isIndexOf(mReadWriteOperands, u)) {
        DRAV_LOG(Error) << "Illegal input operand index for operator: " << j;
        return false;
      }
      mReadWriteOperands[static_cast<size_t>(u)].consumers.insert(index);
    }
    for (const int32_t d : op.outputs) {
      if (!isIndexOf(mReadWriteOperands, d)) {
        DRAV_LOG(Error) << "Illegal output operand index for operator: " << j;
        return false;
      }
      DnnRWOperand& operand = mReadWriteOperands[static_cast<size_t>(d)];
      // An operand has at most one producer. An operator that lists the same output twice fails
      // here as well, named as both producers.
      if (operand.producer == -1) {
        operand.producer = index;
      } else {
        DRAV_LOG(Error) << "Operand: " << d << " is being produced by two operators: " << operand.producer << " and "
                        << j;
        return false;
      }
    }
  }
  // Sorts operands by their links: never written means input, never read means output, both
  // written and read means inner. In a chain 0 to 1 to 2 this gives inputs {0} and outputs {2}.
  // The lists come out in index order, and an output that some operator also reads is dropped, so
  // callers that need the lists as they were pass false.
  if (rebuildInputsOutputs) {
    mInputs.clear();
    mOutputs.clear();
    for (size_t i = 0; i < mReadWriteOperands.size(); ++i) {
      const DnnRWOperand& operand = mReadWriteOperands[i];
      const bool produced = operand.producer != -1;
      const bool consumed = !operand.consumers.empty();
      if (!produced && !consumed) {
        DRAV_LOG(Warning) << "RW operand: " << i << " has no producing operator nor consuming "
                          << "operator";
      } else if (!produced) {
        mInputs.push_back(static_cast<int32_t>(i));
      } else if (!consumed) {
        mOutputs.push_back(static_cast<int32_t>(i));
      }
    }
  }
  // The graph's inputs and outputs may come from a file: their consumer
  // sets are read only once they are known to be operands.
  for (const int32_t i : mInputs) {
    if (!CheckRWOperandIndex(i)) return false;
  }
  for (const int32_t i : mOutputs) {
    if (!CheckRWOperandIndex(i)) return false;
  }
  for (size_t k = 0; k < mInputs.size(); ++k) {
    const int32_t i = mInputs[k];
    // From here on there are only warnings; an unused input or an input passed straight through as
    // an output is accepted.
    if (mReadWriteOperands[static_cast<size_t>(i)].consumers.empty()) {
      DRAV_LOG(Warning) << "inputs[" << k << "] (RW operand: " << i << ") has no consuming operator";
    }
  }
  for (const int32_t i : mOutputs) {
    const auto found = std::find(mInputs.begin(), mInputs.end(), i);
    if (found != mInputs.end()) {
      DRAV_LOG(Warning) << "inputs[" << (found - mInputs.begin()) << "] (RW operand: " << i << ") is directly used as "
                        << "an output";
    }
  }
  return true;
}

// Makes the readers of one operand read another. The operators' output lists and the producer
// links stay as they are, so the old operand is still written but no longer read.
bool DnnModelEditor::ReplaceRWOperand(int32_t from, int32_t to) {
  if (mOperators.empty() || mReadWriteOperands.empty()) return false;
  if (!CheckRWOperandIndex(from) || !CheckRWOperandIndex(to)) return false;
  DnnRWOperand& source = mReadWriteOperands[static_cast<size_t>(from)];
  for (const int32_t c : source.consumers) {
    if (!CheckOperatorIndex(c)) return false;
    ReplaceIndex(mOperators[static_cast<size_t>(c)].inputs, from, to);
  }
  // With equal indices, source and target are one operand, and clearing the source would lose its
  // consumers.
  if (from != to) {
    DnnRWOperand& target = mReadWriteOperands[static_cast<size_t>(to)];
    target.consumers.insert(source.consumers.begin(), source.consumers.end());
    source.consumers.clear();
  }
  ReplaceIndex(mInputs, from, to);
  // If the list already held the new index, it now holds it twice.
  ReplaceIndex(mOutputs, from, to);
  return true;
}

bool DnnModelEditor::RemapOperandIndices(std::vector<int32_t>& list, const std::vector<int32_t>& map,
                                         const char* label) {
  for (int32_t& entry : list) {
    // An entry outside the map counts as removed. Entries ahead of a failing one have already been
    // rewritten.
    const int32_t mapped = isIndexOf(map, entry) ? map[static_cast<size_t>(entry)] : -1;
    if (mapped == -1) {
      DRAV_LOG(Error) << label << " operand: " << entry << " is not mappable";
      return false;
    }
    entry = mapped;
  }
  return true;
}

void DnnModelEditor::ReplaceIndex(std::vector<int32_t>& list, int32_t oldIndex, int32_t newIndex) {
  std::replace(list.begin(), list.end(), oldIndex, newIndex);
}

// Takes one flag per operand, 1 for remove and anything else for keep, and turns the flags into
// the map from old to new index: {0, 1, 0, 0} becomes {0, -1, 1, 2}.
bool DnnModelEditor::CompactRWOperands(std::vector<int32_t>& removeFlags) {
  if (mOperators.empty() || mReadWriteOperands.empty()) return false;
  if (removeFlags.size() != mReadWriteOperands.size()) return false;
  std::vector<DnnRWOperand> kept;
  int32_t removed = 0;
  for (size_t i = 0; i < mReadWriteOperands.size(); ++i) {
    if (removeFlags[i] == 1) {
      removeFlags[i] = -1;
      ++removed;
    } else {
      kept.push_back(mReadWriteOperands[i]);
      removeFlags[i] = static_cast<int32_t>(i) - removed;
    }
  }
  // An operand that is still named in one of these lists cannot be removed: its -1 makes the remap
  // fail.
  for (DnnOperator& op : mOperators) {
    if (!RemapOperandIndices(op.inputs, removeFlags, "Input")) return false;
    if (!RemapOperandIndices(op.outputs, removeFlags, "Output")) return false;
  }
  if (!RemapOperandIndices(mInputs, removeFlags, "Input")) return false;
  if (!RemapOperandIndices(mOutputs, removeFlags, "Output")) return false;
  // The operators already carry the new indices, so they are linked against the shortened list
  // before it replaces the old one.
  DnnModelEditor compacted(mOperators, mInputs, mOutputs, mReadOnlyOperands, kept);
  if (!compacted.LinkOperands(false)) return false;
  Swap(compacted);
  return true;
}

// After the swap in CompactRWOperands the old operand list belongs to the temporary editor's side
// and goes away when that function returns.
void DnnModelEditor::Swap(DnnModelEditor& other) {
  swapUnlessShared(mOperators, other.mOperators);
  swapUnlessShared(mInputs, other.mInputs);
  swapUnlessShared(mOutputs, other.mOutputs);
  swapUnlessShared(mReadOnlyOperands, other.mReadOnlyOperands);
  swapUnlessShared(mReadWriteOperands, other.mReadWriteOperands);
}

}  // namespace drav
