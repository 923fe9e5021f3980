// Small pieces the element-wise and reduction definitions share: the
// operand-count checks with their ERROR lines and the operand bytes added
// to an operator's cost.
#pragma once

#include <cstddef>
#include <vector>

#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpCounters.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav::rules {

// "<Name> op #inputs != <n>" and "<Name> op #outputs != 1", in that order.
inline bool expectOneOutput(const DnnOperator& op, const char* name, size_t inputs) {
  if (op.inputs.size() != inputs) {
    DRAV_LOG(Error) << name << " op #inputs != " << inputs;
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << name << " op #outputs != 1";
    return false;
  }
  return true;
}

inline void addOperandBytes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  static const std::vector<DnnROOperand> kNoWeights;
  const std::vector<DnnROOperand>* weights = calculator.ReadOnlyOperands();
  calculator.Counters().AddOperandBytes(op, calculator.Shapes(), weights != nullptr ? *weights : kNoWeights);
}

}  // namespace drav::rules
