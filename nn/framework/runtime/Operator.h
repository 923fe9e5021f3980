// One operator of a model: its kind and parameter record, the operands it
// reads and writes (by index into the model's lists), its physical layouts,
// its cost and, for kind Custom, the custom operator bound to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/OperatorVisitor.h"
#include "nn/framework/runtime/PhyscLayout.h"

namespace drav {

class IDnnCustomOperator;
class SequentialInputStream;
struct DnnRWOperand;
struct DnnROOperand;

// An operator's input and output layout lists: none (NoLayout for all), one
// (for every operand) or one per operand.
struct DnnPhyscLayouts {
  std::vector<DnnPhyscLayout> inLayouts;
  std::vector<DnnPhyscLayout> outLayouts;
};

struct DnnOperator {
  std::string name;
  int32_t kind = NoOperatorKind;
  std::vector<int32_t> weights;  // read-only operand indices
  std::vector<int32_t> inputs;   // read-write operand indices
  std::vector<int32_t> outputs;  // read-write operand indices
  std::vector<DnnPhyscLayout> inLayouts;
  std::vector<DnnPhyscLayout> outLayouts;
  // The layout, device and data kind the operator runs in.
  DnnPhyscLayout physcLayoutsHash;
  uint32_t shapeCalcMode = 0;  // 0 static; 1 and 2 shapes at run time
  DnnOperatorParams params;
  DnnOpCounters opCounters;
  // Set by a kernel that no longer reads its weights' data.
  bool mCanReleaseWeightsData = false;
  // Kind Custom only; copies of the operator share it.
  std::shared_ptr<IDnnCustomOperator> customOp;

  // The kind (0..61, unsigned), the list sizes, at least one output, then
  // shapeCalcMode 0..2: the first failure writes its ERROR line.
  static bool CheckCommon(const DnnOperator& op);

  // Reads one operator record of a model file into a fresh operator, binds
  // its custom operator (kind Custom) and runs CheckCommon.
  static bool LoadBin(DnnOperator& op, SequentialInputStream& stream);

  bool Accept(DnnOperatorVisitor<1>& visitor) const;
  bool Accept(DnnOperatorVisitor<0>& visitor);

  // Makes the operator Custom with `customOp` (empty is a failed check): its
  // layouts and hash become what the custom operator reports, its record
  // the custom operator's type id.
  static void BindCustomOperator(DnnOperator& op, std::shared_ptr<IDnnCustomOperator> customOp);

  // Runs the kind's data-kind rule; outputs left "fp*" take `floatKind`
  // (unless that is "fp*" itself) and the operator's kind (the deduced one,
  // else its first output's; "fp*" becoming `floatKind`) goes into its
  // hash. False when the rule fails or the kind is above 12.
  static bool DeduceDataKind(DnnOperator& op, std::vector<DnnRWOperand>& readWriteOperands,
                             const std::vector<DnnROOperand>& readOnlyOperands, StorageDataKind floatKind);

  // Moves the operator to new layouts and a new hash: nothing to do when the
  // hash is the current one; otherwise the kind's layout rule rewrites the
  // record, and only when it accepts do the lists and the hash change.
  // `readWriteOperands` and `readOnlyOperands` (either may be null) are
  // handed to the rule.
  static bool ApplyPhyscLayouts(DnnOperator& op, const DnnPhyscLayouts& layouts, const DnnPhyscLayout& hash,
                                const std::vector<DnnRWOperand>* readWriteOperands,
                                const std::vector<DnnROOperand>* readOnlyOperands = nullptr);
};

}  // namespace drav
