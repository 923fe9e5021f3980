/*
 * Implements the shared rewrite steps on top of DnnModelEditor, plus the operator tests the passes
 * match with. Rewiring acts on the model immediately, whereas removals are only flags until
 * Rebuild, so indices stay stable while a pass iterates.
 */
#include "nn/framework/ops/passes/GraphRewrite.h"

#include "nn/framework/ops/ShapeValues.h"
#include "nn/framework/runtime/ModelEditor.h"

namespace drav {

GraphRewrite::GraphRewrite(DnnModel& model, bool copyReadWrite)
    : mModel(model),
      mOutputSet(model.outputs.begin(), model.outputs.end()),
      mOperatorRemoved(model.operators.size(), 0),
      mOperandRemoved(model.readWriteOperands.size(), 0),
      mCopyReadWrite(copyReadWrite) {
  if (copyReadWrite) mReadWriteCopy = model.readWriteOperands;
}

bool GraphRewrite::Rewire(int32_t from, int32_t to) {
  DnnModelEditor editor(mModel);
  return editor.ReplaceRWOperand(from, to);
}

bool GraphRewrite::SingleConsumer(int32_t operand, int32_t& consumer) const {
  // The operand index must be valid, as it is not checked here. Consumers form a set, so an
  // operator reading the operand twice counts once.
  const std::set<int32_t>& consumers = mModel.readWriteOperands[static_cast<size_t>(operand)].consumers;
  if (consumers.size() != 1) return false;
  consumer = *consumers.begin();
  return true;
}

bool GraphRewrite::Rebuild() {
  std::vector<DnnOperator> operators;
  for (size_t i = 0; i < mModel.operators.size(); ++i) {
    // Operators beyond the flag list were added after construction and cannot have been marked, so
    // they are kept.
    if (i >= mOperatorRemoved.size() || mOperatorRemoved[i] == 0) operators.push_back(mModel.operators[i]);
  }
  std::vector<DnnRWOperand>& readWrite = mCopyReadWrite ? mReadWriteCopy : mModel.readWriteOperands;
  // Compaction renumbers the lists it is given: the model's input and
  // output lists change only with a compaction that succeeds.
  std::vector<int32_t> inputs = mModel.inputs;
  std::vector<int32_t> outputs = mModel.outputs;
  DnnModelEditor rebuilt(operators, inputs, outputs, mModel.readOnlyOperands, readWrite);
  std::vector<int32_t> flags = mOperandRemoved;
  if (!rebuilt.CompactRWOperands(flags)) return false;
  mModel.operators.swap(operators);
  mModel.inputs.swap(inputs);
  mModel.outputs.swap(outputs);
  // Without the copy, compaction has worked directly on the model's own list and there is nothing
  // to swap.
  if (mCopyReadWrite) mModel.readWriteOperands.swap(mReadWriteCopy);
  return true;
}

bool IsKind(const DnnOperator& op, OperatorKind kind) { return op.kind == static_cast<int32_t>(kind); }

bool IsQuantizationReLayout(const DnnOperator& op) {
  if (!IsKind(op, OperatorKind::ReLayout)) return false;
  const uint32_t s8 = static_cast<uint32_t>(StorageDataKind::S8);
  const ReLayoutParams& p = op.params.reLayout;
  return (IsFloatFillKind(p.srcDataKind) && p.dstDataKind == s8) ||
         (p.srcDataKind == s8 && IsFloatFillKind(p.dstDataKind));
}

}  // namespace drav
