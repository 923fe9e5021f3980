/*
 * Computes the shape of an input repeated along its axes, one repeat count per dim. The counts are
 * read through ReadShapeOperand, and the output dims are the products, so 2x3 with repeats (2, 1)
 * gives 4x3. The output operand is written after every product has been accepted.
 */
#include "nn/framework/ops/OpTile.h"

#include <limits>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/ops/ShapeOperand.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"

namespace drav {

namespace tile_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Tile op #inputs != 1 or 2";
    return false;
  }
  if (op.outputs.size() != 1) {
    DRAV_LOG(Error) << "Tile op #outputs != 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if ((op.inputs.size() != 1 && op.inputs.size() != 2) || op.outputs.size() != 1) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Tile op empty input";
    return false;
  }
  TensorShape repeats;
  if (!ReadShapeOperand(calculator, op, "Tile", "repeats", repeats)) return false;
  // One count is needed for each dim; a shorter list is not padded with ones.
  if (repeats.Dim() != input.logicShape.Dim()) {
    DRAV_LOG(Error) << "Tile op dimension mismatch";
    return false;
  }
  // A negative repeat or a product past 32 bits would give a dim the
  // kernels cannot walk.
  TensorShape output = input.logicShape;
  for (int32_t i = 0; i < output.Dim(); ++i) {
    // The dim is widened before multiplying: 65536 times 65536 is 2^32, which 32-bit arithmetic
    // could not hold, so the limit test needs the full product. A repeat of 0 is accepted and
    // gives a dim of 0.
    const int64_t dim = static_cast<int64_t>(input.logicShape[i]) * repeats[i];
    if (repeats[i] < 0 || dim > std::numeric_limits<int32_t>::max()) {
      DRAV_LOG(Error) << "Tile op illegal repeats";
      return false;
    }
    output[i] = static_cast<int32_t>(dim);
  }
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  if (calculator.WithCounters()) rules::addOperandBytes(calculator, op);
  return true;
}

// The repeats follow the input's axis order and are not rearranged here, so a layout conversion is
// refused.
bool layouts(DnnPhyscLayoutsConverter&, DnnOperator&) { return false; }

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetOperatorKindName(op.kind);
  formatter.Description().clear();
  return true;
}

}  // namespace tile_rules

void RegisterTileDefinition() {
  using namespace tile_rules;
  RegisterOperatorDefinition(OperatorKind::Tile, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
