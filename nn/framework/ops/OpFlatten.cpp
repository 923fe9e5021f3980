/*
 * Supplies the Flatten rules and registers them as one table. The shape rule resolves both axes
 * against the input's rank, multiplies the dims between them, ends included, and copies the rest
 * unchanged on either side. The result is built in a local shape and stored only after every check
 * has passed.
 */
#include "nn/framework/ops/OpFlatten.h"

#include <cstdint>
#include <limits>

#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"
#include "nn/framework/ops/RuleSupport.h"

namespace drav {

namespace flatten_rules {

// Bounds the axes by the largest rank only. The order of start and end can be judged only in the
// shape rule, because a negative axis depends on the actual rank.
bool isValid(const DnnOperatorParams& params) {
  const FlattenParams& p = params.flatten;
  if (p.startAxis < -MaxTensorDim || p.startAxis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: startAxis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  if (p.endAxis < -MaxTensorDim || p.endAxis >= MaxTensorDim) {
    DRAV_LOG(Error) << "Illegal parameter: endAxis MUST in [-MaxTensorDim, MaxTensorDim)";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (!rules::expectOneOutput(op, "Flatten", 1)) return false;
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const TensorShape input = calculator.Operand(op.inputs[0]).tensorParams.logicShape;
  if (calculator.Operand(op.inputs[0]).tensorParams.HasUnknownDim()) {
    DRAV_LOG(Error) << "Flatten op empty input";
    return false;
  }
  const int32_t r = input.Dim();
  const FlattenParams& p = op.params.flatten;
  // The axes are taken modulo the rank: a rank-0 input has no axis to merge,
  // and an axis below -rank would wrap to a negative index.
  if (r == 0) {
    DRAV_LOG(Error) << "Flatten op input has no axes";
    return false;
  }
  if (p.startAxis < -r || p.endAxis < -r) {
    DRAV_LOG(Error) << "Flatten op axis below -rank";
    return false;
  }
  // Adding the rank before the remainder maps negative axes to their index: at rank 4, -3 becomes
  // 1 and -1 becomes 3. The checks above keep the sum from being negative.
  const int32_t s = (r + p.startAxis) % r;
  const int32_t e = (r + p.endAxis) % r;
  if (s > e) {
    DRAV_LOG(Error) << "Flatten op startAxis after endAxis";
    return false;
  }
  // Made up of s leading dims, one merged dim and r - e - 1 trailing ones. Merging axes 1 to 2 at
  // rank 4 gives 1 + 4 - 2 = 3.
  const int32_t outRank = s + r - e;
  if (outRank < 1 || outRank > MaxTensorDim) {
    DRAV_LOG(Error) << "Flatten op empty output dim";
    return false;
  }
  // Held in 64 bits and tested after each factor, so the product is caught before it can overflow
  // and the later cast is exact.
  int64_t merged = 1;
  for (int32_t i = s; i <= e; ++i) {
    merged *= input[i];
    if (merged > std::numeric_limits<int32_t>::max()) {
      DRAV_LOG(Error) << "Flatten op merged dim too large";
      return false;
    }
  }
  TensorShape output;
  output.mSize = outRank;
  for (int32_t i = 0; i < s; ++i) output[i] = input[i];
  output[s] = static_cast<int32_t>(merged);
  // The index reduces to s + i - e, placing the trailing dims right after the merged one. For {2,
  // 3, 4, 5} with axes 1 to 2, dim 3 goes to index 2 and the output is {2, 12, 5}.
  for (int32_t i = e + 1; i < r; ++i) output[s + 1 + i - e - 1] = input[i];
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  return true;
}

// The axes are not converted, so a change of layout kind is refused.
bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator&) {
  return converter.NewHash().layoutKind == converter.OldHash().layoutKind;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetOperatorKindName(op.kind);
  formatter.Description().clear();
  return true;
}

}  // namespace flatten_rules

void RegisterFlattenDefinition() {
  using namespace flatten_rules;
  RegisterOperatorDefinition(OperatorKind::Flatten, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
