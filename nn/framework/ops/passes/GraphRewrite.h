// The rewrite protocol every graph pass shares: marks of the operators and
// read-write operands to drop, the model outputs as they stood on entry,
// rewiring consumers on the model's own lists, then one rebuild that keeps
// the unmarked operators in order, compacts the operands, relinks and swaps
// the result in. A failed rebuild swaps nothing in.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "nn/framework/runtime/Model.h"

namespace drav {

class GraphRewrite {
 public:
  // `copyReadWrite`: compact a copy of the read-write operands taken now,
  // not the model's own list.
  explicit GraphRewrite(DnnModel& model, bool copyReadWrite = false);

  bool IsModelOutput(int32_t operand) const { return mOutputSet.count(operand) != 0; }
  void AddModelOutput(int32_t operand) { mOutputSet.insert(operand); }
  bool IsRemoved(size_t op) const { return mOperatorRemoved[op] != 0; }
  void RemoveOperator(size_t op) { mOperatorRemoved[op] = 1; }
  void RemoveOperand(int32_t operand) { mOperandRemoved[static_cast<size_t>(operand)] = 1; }
  // Every consumer of `from` (and the model's input and output lists) now
  // uses `to`.
  bool Rewire(int32_t from, int32_t to);
  // The operand's consumer set holds exactly one operator; its index there.
  bool SingleConsumer(int32_t operand, int32_t& consumer) const;

  // The unmarked operators in stored order, the marked operands dropped,
  // everything renumbered and relinked, then swapped into the model.
  bool Rebuild();

  bool changed = false;

 private:
  DnnModel& mModel;
  std::set<int32_t> mOutputSet;
  std::vector<uint8_t> mOperatorRemoved;
  std::vector<int32_t> mOperandRemoved;
  bool mCopyReadWrite;
  std::vector<DnnRWOperand> mReadWriteCopy;
};

// A ReLayout converting a float kind to s8 or s8 to a float kind.
bool IsQuantizationReLayout(const DnnOperator& op);
bool IsKind(const DnnOperator& op, OperatorKind kind);

}  // namespace drav
