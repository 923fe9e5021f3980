// A view over the five lists of a model that keeps the graph's cross
// references consistent: index checks, the producer and consumer links of
// the operands, the graph inputs and outputs derived from them, rewiring
// consumers and dropping read-write operands with every reference
// renumbered. It owns nothing; failures are ERROR lines and false, with no
// rollback.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/framework/runtime/Model.h"

namespace drav {

class DnnModelEditor {
 public:
  DnnModelEditor(std::vector<DnnOperator>& operators, std::vector<int32_t>& inputs, std::vector<int32_t>& outputs,
                 std::vector<DnnROOperand>& readOnlyOperands, std::vector<DnnRWOperand>& readWriteOperands)
      : mOperators(operators),
        mInputs(inputs),
        mOutputs(outputs),
        mReadOnlyOperands(readOnlyOperands),
        mReadWriteOperands(readWriteOperands) {}
  explicit DnnModelEditor(DnnModel& model)
      : DnnModelEditor(model.operators, model.inputs, model.outputs, model.readOnlyOperands, model.readWriteOperands) {}

  bool CheckOperatorIndex(int32_t i) const;
  bool CheckROOperandIndex(int32_t i) const;
  bool CheckRWOperandIndex(int32_t i) const;
  // The operator's weights are all valid and none is quantized (false
  // without a message for a quantized one).
  bool CheckOperatorWeights(int32_t op) const;

  // The read-only operands' consumer sets from the operators' weights.
  bool LinkWeights();
  // Every link; with `rebuildInputsOutputs` the graph inputs (operands read
  // but not written) and outputs (written but not read) too. Warns about
  // unused operands and inputs and about inputs used as outputs.
  bool LinkOperands(bool rebuildInputsOutputs);
  // Every consumer of `from` reads `to` instead (producers are not touched).
  bool ReplaceRWOperand(int32_t from, int32_t to);
  // Drops the operands flagged 1 (one flag per read-write operand) and
  // renumbers every reference; the flags become the old-to-new map (-1
  // for dropped operands).
  bool CompactRWOperands(std::vector<int32_t>& removeFlags);
  // list[i] = map[list[i]]; an entry that maps to -1 (or past the map)
  // fails with "<label> operand: <entry> is not mappable".
  static bool RemapOperandIndices(std::vector<int32_t>& list, const std::vector<int32_t>& map, const char* label);
  static void ReplaceIndex(std::vector<int32_t>& list, int32_t oldIndex, int32_t newIndex);
  // Exchanges each list with the other editor's, except a list both view.
  void Swap(DnnModelEditor& other);

 private:
  std::vector<DnnOperator>& mOperators;
  std::vector<int32_t>& mInputs;
  std::vector<int32_t>& mOutputs;
  std::vector<DnnROOperand>& mReadOnlyOperands;
  std::vector<DnnRWOperand>& mReadWriteOperands;
};

}  // namespace drav
