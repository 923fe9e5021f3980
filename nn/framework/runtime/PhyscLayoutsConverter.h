// The visitor that rewrites an operator's layout-dependent parameters (axes
// and the like) for a move to other physical layouts, each kind by its
// definition's rule, or refuses the move.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/OperatorVisitor.h"
#include "nn/framework/runtime/PhyscLayout.h"

namespace drav {

struct DnnRWOperand;
struct DnnROOperand;

class DnnPhyscLayoutsConverter : public DnnOperatorVisitor<0> {
 public:
  DnnPhyscLayoutsConverter(const DnnPhyscLayouts& layouts, const DnnPhyscLayout& hash,
                           const std::vector<DnnRWOperand>* readWriteOperands,
                           const std::vector<DnnROOperand>* readOnlyOperands = nullptr)
      : mLayouts(layouts), mNewHash(hash), mReadWriteOperands(readWriteOperands), mReadOnlyOperands(readOnlyOperands) {}

  // Records the operator's current hash as the old one; refuses when the old
  // or the new layout kind is outside 0..19.
  bool BeginVisit(DnnOperator& op) override;

#define DRAV_LAYOUT_OPERATION(number, name) \
  bool Visit##name(DnnOperator& op) override { return Dispatch(op); }
  DRAV_OPERATOR_KINDS(DRAV_LAYOUT_OPERATION)
#undef DRAV_LAYOUT_OPERATION

  // The canonical kinds of the old and the new layout kind; false when
  // either is outside 0..19.
  bool GetCanonicalLayouts(TensorLayoutKind& oldCanonical, TensorLayoutKind& newCanonical) const;
  // An axis of the old canonical layout (negative counts from the end) as
  // the same dim's axis in the new one: unchanged between equal canonical
  // kinds; false when no permutation joins them (other ranks, NoLayout).
  bool ConvertAxis(int32_t axisIn, int32_t& axisOut) const;

  const DnnPhyscLayouts& NewLayouts() const { return mLayouts; }
  const DnnPhyscLayout& NewHash() const { return mNewHash; }
  const DnnPhyscLayout& OldHash() const { return mOldHash; }
  const std::vector<DnnRWOperand>* ReadWriteOperands() const { return mReadWriteOperands; }
  // The weights, where the caller has them (null otherwise): a rule whose
  // answer depends on a weight's shape refuses without them.
  const std::vector<DnnROOperand>* ReadOnlyOperands() const { return mReadOnlyOperands; }

 private:
  bool Dispatch(DnnOperator& op);

  const DnnPhyscLayouts& mLayouts;
  DnnPhyscLayout mNewHash;
  DnnPhyscLayout mOldHash;
  const std::vector<DnnRWOperand>* mReadWriteOperands;
  const std::vector<DnnROOperand>* mReadOnlyOperands;
};

}  // namespace drav
