// The visitor that deduces the data kind of an operator's outputs and of the
// operator itself, each kind by its definition's rule.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/OperatorVisitor.h"

namespace drav {

struct DnnRWOperand;
struct DnnROOperand;

class DnnDataKindCalculator : public DnnOperatorVisitor<1> {
 public:
  static constexpr int32_t NoDataKind = -1;

  DnnDataKindCalculator(std::vector<DnnRWOperand>& readWriteOperands, const std::vector<DnnROOperand>& readOnlyOperands)
      : mReadWriteOperands(readWriteOperands), mReadOnlyOperands(readOnlyOperands) {}

#define DRAV_DATA_KIND_OPERATION(number, name) \
  bool Visit##name(const DnnOperator& op) override { return Dispatch(op); }
  DRAV_OPERATOR_KINDS(DRAV_DATA_KIND_OPERATION)
#undef DRAV_DATA_KIND_OPERATION

  // The default rule: the kind of the first input (of the first weight
  // without inputs) becomes the deduced kind and every output's. False
  // without inputs and weights, for an index outside its list or a kind
  // above 12. An operator without outputs is a failed check.
  bool PropagateFirstInputKind(const DnnOperator& op);

  std::vector<DnnRWOperand>& ReadWriteOperands() { return mReadWriteOperands; }
  const std::vector<DnnROOperand>& ReadOnlyOperands() const { return mReadOnlyOperands; }
  // The operator's own data kind as the rule reported it; NoDataKind at first.
  int32_t DeducedDataKind() const { return mDeducedDataKind; }
  void SetDeducedDataKind(int32_t kind) { mDeducedDataKind = kind; }

 private:
  bool Dispatch(const DnnOperator& op);

  std::vector<DnnRWOperand>& mReadWriteOperands;
  const std::vector<DnnROOperand>& mReadOnlyOperands;
  int32_t mDeducedDataKind = NoDataKind;
};

}  // namespace drav
