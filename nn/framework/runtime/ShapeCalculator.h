// The visitor that computes an operator's output shapes (and, on request,
// its cost), each kind by its definition's rule, in the table of current
// read-write operand shapes that a workspace's shape manager keeps.
#pragma once

#include <vector>

#include "nn/framework/runtime/OperatorVisitor.h"

namespace drav {

struct DnnRWOperand;
struct DnnROOperand;
struct DnnOpCounters;

class DnnShapeCalculator : public DnnOperatorVisitor<1> {
 public:
  // `readOnlyOperands` may be null where no rule needs weights.
  DnnShapeCalculator(std::vector<DnnRWOperand>& shapes, const std::vector<DnnROOperand>* readOnlyOperands,
                     DnnOpCounters& counters, bool withCounters)
      : mShapes(shapes), mReadOnlyOperands(readOnlyOperands), mCounters(counters), mWithCounters(withCounters) {}

#define DRAV_SHAPE_OPERATION(number, name) \
  bool Visit##name(const DnnOperator& op) override { return Dispatch(op); }
  DRAV_OPERATOR_KINDS(DRAV_SHAPE_OPERATION)
#undef DRAV_SHAPE_OPERATION

  // Read-write operand `idx` with its current tensor parameters; an index
  // outside the table is a failed check.
  DnnRWOperand& Operand(int32_t idx);
  // Read-only operand `idx`; no table, or an index outside it, is a failed check.
  const DnnROOperand& Weight(int32_t idx) const;

  std::vector<DnnRWOperand>& Shapes() { return mShapes; }
  const std::vector<DnnROOperand>* ReadOnlyOperands() const { return mReadOnlyOperands; }
  DnnOpCounters& Counters() { return mCounters; }
  bool WithCounters() const { return mWithCounters; }

 private:
  bool Dispatch(const DnnOperator& op);

  std::vector<DnnRWOperand>& mShapes;
  const std::vector<DnnROOperand>* mReadOnlyOperands;
  DnnOpCounters& mCounters;
  bool mWithCounters;
};

}  // namespace drav
