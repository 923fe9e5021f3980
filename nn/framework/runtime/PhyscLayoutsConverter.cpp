/*
 * Carries a layout move into an operator's parameters by handing the converter to the operator
 * kind's own rule. BeginVisit has to run first, since it captures the old hash that
 * GetCanonicalLayouts and ConvertAxis compare with the new one. A kind whose definition has no
 * rule refuses the move.
 */
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

namespace {

// The unsigned cast turns a negative kind into a huge value, so one comparison covers both ends of
// the range.
bool inRange(TensorLayoutKind kind) {
  return static_cast<uint32_t>(kind) < static_cast<uint32_t>(TensorLayoutKindCount);
}

}  // namespace

bool DnnPhyscLayoutsConverter::BeginVisit(DnnOperator& op) {
  mOldHash = op.physcLayoutsHash;
  return inRange(mNewHash.layoutKind) && inRange(mOldHash.layoutKind);
}

bool DnnPhyscLayoutsConverter::Dispatch(DnnOperator& op) {
  const DnnOperatorDefinition& definition = GetOperatorDefinition(op.kind);
  return definition.convertLayouts != nullptr && definition.convertLayouts(*this, op);
}

bool DnnPhyscLayoutsConverter::GetCanonicalLayouts(TensorLayoutKind& oldCanonical,
                                                   TensorLayoutKind& newCanonical) const {
  if (!inRange(mOldHash.layoutKind) || !inRange(mNewHash.layoutKind)) return false;
  oldCanonical = GetCanonicalLayoutKind(mOldHash.layoutKind);
  newCanonical = GetCanonicalLayoutKind(mNewHash.layoutKind);
  return true;
}

bool DnnPhyscLayoutsConverter::ConvertAxis(int32_t axisIn, int32_t& axisOut) const {
  TensorLayoutKind oldCanonical = TensorLayoutKind::NoLayout;
  TensorLayoutKind newCanonical = TensorLayoutKind::NoLayout;
  if (!GetCanonicalLayouts(oldCanonical, newCanonical)) return false;
  if (oldCanonical == newCanonical) {
    // The axis passes through as given here, so a negative one stays negative.
    axisOut = axisIn;
    return true;
  }
  // order[j] is the axis of the new layout that holds the old layout's dim j.
  std::vector<int32_t> order;
  if (!CalcLayoutPermutation(order, newCanonical, oldCanonical)) return false;
  const auto rank = static_cast<int32_t>(order.size());
  if (rank == 0) return false;
  // Brings a negative axis into 0..rank-1: at rank 4, -1 becomes (-1 + 4) % 4 = 3, and 3 stays 7 %
  // 4 = 3.
  const int32_t j = (axisIn % rank + rank) % rank;
  axisOut = order[static_cast<size_t>(j)];
  return true;
}

}  // namespace drav
