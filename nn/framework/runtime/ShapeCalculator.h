// The visitor that computes an operator's output shapes (and, on request,
// its cost), each kind by its definition's rule, in the table of current
// read-write operand shapes that a workspace's shape manager keeps.
#pragma once

#include <functional>
#include <vector>

#include "nn/framework/runtime/OperatorVisitor.h"
#include "nn/framework/runtime/Tensor.h"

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

  // Where the calculator runs beside a workspace, the read-write operands'
  // current tensors: the rules that take a shape, axes or a count from an
  // input's data read them. Without a source there is no data to read.
  using TensorSource = std::function<CpuBufferTensor&(int32_t)>;
  void SetTensorSource(TensorSource source) { mTensorSource = std::move(source); }
  bool IsRWOperandIndexValid(int32_t idx) const { return idx >= 0 && static_cast<size_t>(idx) < mShapes.size(); }
  // Operand `idx`'s current tensor, null without a source; an index outside
  // the table is a failed check.
  const CpuBufferTensor* CurrentTensor(int32_t idx);

  std::vector<DnnRWOperand>& Shapes() { return mShapes; }
  const std::vector<DnnROOperand>* ReadOnlyOperands() const { return mReadOnlyOperands; }
  DnnOpCounters& Counters() { return mCounters; }
  bool WithCounters() const { return mWithCounters; }

 private:
  bool Dispatch(const DnnOperator& op);
  // False, with an error line, when an operand of `list` holds more than
  // `limit` elements.
  bool OperandsFit(const DnnOperator& op, const std::vector<int32_t>& list, const char* what, int64_t limit);
  // The outputs within 32-bit counts, and those sized from data within the
  // data bound.
  bool OutputsFit(const DnnOperator& op);

  std::vector<DnnRWOperand>& mShapes;
  const std::vector<DnnROOperand>* mReadOnlyOperands;
  DnnOpCounters& mCounters;
  bool mWithCounters;
  // Whether the rule running now read an input's data (CurrentTensor).
  bool mReadData = false;
  TensorSource mTensorSource;
};

}  // namespace drav
