// Shape inference over a whole model.
#include "nn/framework/runtime/Model.h"

namespace drav {

// Inference over a model needs each kind's shape rules run in order with
// their operand bookkeeping, which the runtime does not have yet: until it
// does, a compilation that asks for shapes fails here and callers compile
// with shape calculation off.
bool DnnModel::CalculateShapes(const std::vector<int32_t>&, const IFnIsSupportOperator&, bool) { return false; }

}  // namespace drav
