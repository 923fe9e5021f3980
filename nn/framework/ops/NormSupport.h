// Pieces the normalisation and Softmax definitions share: the operand-count
// checks, the empty-input test, the full copy of input 0's parameters to the
// output and the element count the costs scale by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operands.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/ShapeCalculator.h"

namespace drav::norm_rules {

// Data-kind step: "<Name> op #inputs != 1" (or the caller's text for the
// counts it admits) and "<Name> op #outputs != 1", then the first input's kind.
bool CheckCountsAndPropagate(DnnDataKindCalculator& calculator, const DnnOperator& op, const char* name,
                             bool oneOrThreeInputs = false);

// Shape step's silent count test.
inline bool HasCounts(const DnnOperator& op, bool oneOrThreeInputs = false) {
  const bool inputs = op.inputs.size() == 1 || (oneOrThreeInputs && op.inputs.size() == 3);
  return inputs && op.outputs.size() == 1;
}

// "<Name> op empty input" when a dim of input 0 is unknown.
bool CheckKnownInput(const DnnTensorParams& input, const char* name);

// Output 0 takes data kind, quantization and shape of input 0.
inline void CopyToOutput(DnnShapeCalculator& calculator, const DnnOperator& op, const DnnTensorParams& input) {
  calculator.Operand(op.outputs[0]).tensorParams = input;
}

int64_t ElementCount(const TensorShape& shape);

// "<Name> op illegal input/output layout" unless both first layouts are
// canonical kinds.
bool CheckCanonicalLayouts(const DnnOperator& op, const char* name);

// "<Name> op input dim != 4", then "<Name> op illegal input layout" unless the
// input layout places N, C, H and W.
bool CheckImageInput(const DnnOperator& op, const DnnTensorParams& input, const char* name);

}  // namespace drav::norm_rules
