/*
 * Shrinks a model without changing what it computes. Dropout removal redirects readers at once but
 * only marks what is to go, leaving the renumbering to GraphRewrite. The read-only clean-up counts
 * references from the operators' weight lists, not from consumer sets, and builds its own index
 * map.
 */
#include "nn/framework/ops/passes/GraphCleanUp.h"

#include <vector>

#include "nn/framework/ops/passes/GraphRewrite.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Model.h"
#include "nn/framework/runtime/ModelEditor.h"

namespace drav {

bool RemoveTrivialOperators(DnnModel& model) {
  if (model.operators.empty() || model.readWriteOperands.empty()) return false;
  GraphRewrite rewrite(model);
  for (size_t i = 0; i < model.operators.size(); ++i) {
    if (rewrite.IsRemoved(i)) continue;
    const DnnOperator& op = model.operators[i];
    if (!IsKind(op, OperatorKind::Dropout) || op.params.dropout.scale == 0) continue;
    if (op.inputs.size() != 1 || op.outputs.size() != 1) continue;
    const int32_t in = op.inputs[0];
    const int32_t out = op.outputs[0];
    if (!model.IsRWOperandIndexValid(in) || !model.IsRWOperandIndexValid(out)) return false;
    // The model's caller reads that operand by its index: it stays.
    if (rewrite.IsModelOutput(out)) continue;
    // Rewiring at once lets chains collapse: when a second Dropout follows, its input is already
    // the first one's input by the time the loop reaches it.
    if (!rewrite.Rewire(out, in)) return false;
    rewrite.RemoveOperator(i);
    rewrite.RemoveOperand(out);
    rewrite.changed = true;
  }
  if (!rewrite.changed) return true;
  return rewrite.Rebuild();
}

bool RemoveOrphanROOperands(DnnModel& model) {
  const size_t count = model.readOnlyOperands.size();
  std::vector<int32_t> references(count, 0);
  for (const DnnOperator& op : model.operators) {
    for (const int32_t w : op.weights) {
      if (!model.IsROOperandIndexValid(w)) {
        DRAV_LOG(Error) << "Weight operand: " << w << " is out of range";
        return false;
      }
      ++references[static_cast<size_t>(w)];
    }
  }
  // Maps old indices to new ones, with -1 for dropped operands: reference counts 1, 0, 2 give 0,
  // -1, 1.
  std::vector<int32_t> map(count, -1);
  std::vector<DnnROOperand> kept;
  for (size_t i = 0; i < count; ++i) {
    if (references[i] == 0) continue;
    map[i] = static_cast<int32_t>(kept.size());
    kept.push_back(model.readOnlyOperands[i]);
  }
  // Equal sizes mean nothing was dropped, so all indices still hold.
  if (kept.size() == count) return true;
  for (DnnOperator& op : model.operators) {
    if (!DnnModelEditor::RemapOperandIndices(op.weights, map, "Weight")) return false;
  }
  model.readOnlyOperands.swap(kept);
  return true;
}

}  // namespace drav
