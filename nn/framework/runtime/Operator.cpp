/*
 * Routes an operator to a visitor by its kind and keeps its derived state in step: the data kind,
 * the layout lists and the hash. DeduceDataKind and ApplyPhyscLayouts each run a visitor over the
 * operator and store their result in it after that visitor accepts. BindCustomOperator instead
 * takes the layouts and the hash from the custom operator itself.
 */
#include "nn/framework/runtime/Operator.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/CustomOperator.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/ModelLimits.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

bool DnnOperator::CheckCommon(const DnnOperator& op) { return limits::CheckCommonOf(op); }

bool DnnOperator::Accept(DnnOperatorVisitor<1>& visitor) const { return DispatchVisit<1>(visitor, *this, kind); }

bool DnnOperator::Accept(DnnOperatorVisitor<0>& visitor) { return DispatchVisit<0>(visitor, *this, kind); }

void DnnOperator::BindCustomOperator(DnnOperator& op, std::shared_ptr<IDnnCustomOperator> spCustomOp) {
  DRAV_CHECK(spCustomOp.get());
  op.customOp = std::move(spCustomOp);
  op.kind = static_cast<int32_t>(OperatorKind::Custom);
  DnnPhyscLayouts layouts;
  op.customOp->GetPhyscLayouts(layouts, op.physcLayoutsHash);
  op.inLayouts = std::move(layouts.inLayouts);
  op.outLayouts = std::move(layouts.outLayouts);
  op.params.custom.customOpTypeID = op.customOp->GetTypeID();
}

bool DnnOperator::DeduceDataKind(DnnOperator& op, std::vector<DnnRWOperand>& readWriteOperands,
                                 const std::vector<DnnROOperand>& readOnlyOperands, StorageDataKind floatKind) {
  DnnDataKindCalculator calculator(readWriteOperands, readOnlyOperands);
  // The marker tells, after the rule has run, whether it recorded a kind of its own.
  calculator.SetDeducedDataKind(DnnDataKindCalculator::NoDataKind);
  if (!op.Accept(calculator)) return false;
  const auto isOperand = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < readWriteOperands.size(); };
  // This runs before the fallback below reads the first output, so an output left AnyFloat is
  // already floatKind by then.
  if (floatKind != StorageDataKind::AnyFloat) {
    for (int32_t o : op.outputs) {
      if (!isOperand(o)) continue;
      StorageDataKind& kind = readWriteOperands[static_cast<size_t>(o)].tensorParams.dataKind;
      if (kind == StorageDataKind::AnyFloat) kind = floatKind;
    }
  }
  int32_t kind = calculator.DeducedDataKind();
  if (kind == DnnDataKindCalculator::NoDataKind) {
    if (op.outputs.empty() || !isOperand(op.outputs[0])) return false;
    kind = static_cast<int32_t>(readWriteOperands[static_cast<size_t>(op.outputs[0])].tensorParams.dataKind);
  }
  if (static_cast<uint32_t>(kind) >= StorageDataKindCount) return false;
  StorageDataKind result = static_cast<StorageDataKind>(kind);
  // Needed for a kind the rule recorded itself, which the loop over the outputs does not touch; it
  // stays AnyFloat when floatKind is AnyFloat.
  if (result == StorageDataKind::AnyFloat) result = floatKind;
  op.physcLayoutsHash.dataKind = result;
  return true;
}

bool DnnOperator::ApplyPhyscLayouts(DnnOperator& op, const DnnPhyscLayouts& layouts, const DnnPhyscLayout& hash,
                                    const std::vector<DnnRWOperand>* readWriteOperands,
                                    const std::vector<DnnROOperand>* readOnlyOperands) {
  if (hash == op.physcLayoutsHash) return true;
  DnnPhyscLayoutsConverter converter(layouts, hash, readWriteOperands, readOnlyOperands);
  // During the rule the operator still holds the old lists and hash, while the converter carries
  // the new ones, so both sides of the move are available.
  if (!op.Accept(converter)) return false;
  op.inLayouts = layouts.inLayouts;
  op.outLayouts = layouts.outLayouts;
  op.physcLayoutsHash = hash;
  return true;
}

}  // namespace drav
