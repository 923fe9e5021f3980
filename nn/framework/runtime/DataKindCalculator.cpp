/*
 * Deduces data kinds by handing each visited operator to the rule in its definition, and supplies
 * the rule that copies the first input's kind. Rules write their results straight into the
 * read-write operands, so an operator's producers should be visited before it.
 */
#include "nn/framework/runtime/DataKindCalculator.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/OperatorDefinition.h"

namespace drav {

bool DnnDataKindCalculator::Dispatch(const DnnOperator& op) {
  const DnnOperatorDefinition& definition = GetOperatorDefinition(op.kind);
  // A definition without a rule makes the visit fail.
  return definition.calcDataKinds != nullptr && definition.calcDataKinds(*this, op);
}

bool DnnDataKindCalculator::PropagateFirstInputKind(const DnnOperator& op) {
  DRAV_CHECK(op.outputs.size() >= 1);
  StorageDataKind kind = StorageDataKind::Any;
  if (!op.inputs.empty()) {
    const int32_t i = op.inputs[0];
    if (i < 0 || static_cast<size_t>(i) >= mReadWriteOperands.size()) return false;
    kind = mReadWriteOperands[static_cast<size_t>(i)].tensorParams.dataKind;
  } else if (!op.weights.empty()) {
    const int32_t w = op.weights[0];
    if (w < 0 || static_cast<size_t>(w) >= mReadOnlyOperands.size()) return false;
    kind = mReadOnlyOperands[static_cast<size_t>(w)].tensorParams.dataKind;
  } else {
    return false;
  }
  // Set before the range check, so a refused kind still shows in DeducedDataKind.
  mDeducedDataKind = static_cast<int32_t>(kind);
  if (static_cast<uint32_t>(kind) >= StorageDataKindCount) return false;
  // A bad index stops the loop midway; the outputs before it keep their new kind.
  for (int32_t o : op.outputs) {
    if (o < 0 || static_cast<size_t>(o) >= mReadWriteOperands.size()) return false;
    mReadWriteOperands[static_cast<size_t>(o)].tensorParams.dataKind = kind;
  }
  return true;
}

}  // namespace drav
