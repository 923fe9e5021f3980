/*
 * Works out the output shape of a reshape or of a reordering of dims, from a list held in the
 * parameters or read from a second input. The shapes rule gathers the list, resolves each entry
 * against the input's dims, fills in at most one inferred dim, and accepts the result if the
 * element count is unchanged. The second input is expected exactly when the dynamic flag is set,
 * which both dataKinds and shapes check.
 */
#include "nn/framework/ops/OpReshape.h"

#include <cstring>
#include <limits>
#include <sstream>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace reshape_rules {

bool isValid(const DnnOperatorParams& params) {
  const ReshapeParams& p = params.reshape;
  // The flags are held to 0 and 1 because later code tests them in different ways: shapes asks for
  // nonzero, info for exactly 1.
  if (p.useOrders > 1) {
    DRAV_LOG(Error) << "Illegal parameter: useOrders MUST BE 0 or 1";
    return false;
  }
  if (p.useDynamicShapeOrOrders > 1) {
    DRAV_LOG(Error) << "Illegal parameter: useDynamicShapeOrOrders MUST BE 0 or 1";
    return false;
  }
  if (p.shapeOrOrders.count > DimArray::Capacity) {
    DRAV_LOG(Error) << "Illegal parameter: shape dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return true;
}

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  const size_t expected = op.params.reshape.useDynamicShapeOrOrders != 0 ? 2 : 1;
  if (!rules::expectOneOutput(op, "Reshape", expected)) return false;
  return calculator.PropagateFirstInputKind(op);
}

bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  const ReshapeParams& p = op.params.reshape;
  const bool dynamic = p.useDynamicShapeOrOrders != 0;
  // The dynamic form depends on the contents of a tensor, not just its shape, and is accepted in
  // shapeCalcMode 1 alone.
  if (dynamic && op.shapeCalcMode != 1) {
    DRAV_LOG(Error) << "Reshape op illegal shapeCalcMode";
    return false;
  }
  if (op.inputs.size() != (dynamic ? 2u : 1u) || op.outputs.size() != 1) return false;

  int64_t list[DimArray::Capacity] = {};
  int32_t length = 0;
  if (dynamic) {
    const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[1]);
    // The values are read below as one contiguous run of 8-byte elements, so the tensor has to be
    // allocated and free of padding.
    if (tensor == nullptr || !tensor->IsAllocated() || !tensor->IsFullyPacked()) {
      DRAV_LOG(Error) << "Reshape op illegal shape input";
      return false;
    }
    // Bounded before the loop below, which writes this many entries into the fixed-size list.
    const int32_t count = tensor->mShape.Count(0);
    if (count > MaxTensorDim) {
      DRAV_LOG(Error) << "Reshape op dim too large";
      return false;
    }
    if (tensor->mDataKind != StorageDataKind::S64) {
      DRAV_LOG(Error) << "Reshape op shape input MUST BE of type int64";
      return false;
    }
    if (tensor->Data() == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
      int64_t value = 0;
      // Copying the bytes avoids any demand that the buffer be aligned for int64_t.
      std::memcpy(&value, tensor->Data() + i * sizeof(int64_t), sizeof(value));
      list[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    }
    length = count;
  } else {
    if (p.shapeOrOrders.count > DimArray::Capacity) return false;
    length = static_cast<int32_t>(p.shapeOrOrders.count);
    for (int32_t i = 0; i < length; ++i) list[i] = p.shapeOrOrders.values[i];
  }

  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Reshape op empty input";
    return false;
  }
  const int32_t r = input.logicShape.Dim();
  int64_t total = 1;
  for (int32_t i = 0; i < r; ++i) total *= input.logicShape[i];
  // In order mode the list has one entry for each input dim, so its length has to equal the rank.
  if ((p.useOrders != 0 && length != r) || length < 0 || length > MaxTensorDim) {
    DRAV_LOG(Error) << "Reshape op illegal dim";
    return false;
  }
  int64_t dims[MaxTensorDim] = {};
  int64_t fixed = 1;
  int32_t inferred = -1;
  for (int32_t i = 0; i < length; ++i) {
    const int64_t v = list[i];
    // An entry has two readings. As an order, output dim i is input dim v: (2,3,4) with orders
    // 2,0,1 gives (4,2,3). As a shape, a positive v is the dim itself, 0 copies input dim i and -1
    // is worked out after the loop.
    if (p.useOrders != 0) {
      if (v < 0 || v >= r) {
        DRAV_LOG(Error) << "Reshape op illegal order";
        return false;
      }
      dims[i] = input.logicShape[static_cast<int32_t>(v)];
    } else if (v == -1) {
      if (inferred >= 0) {
        DRAV_LOG(Error) << "Reshape op shape has multiple -1 dims";
        return false;
      }
      inferred = i;
      // Skips the multiplication below, so that fixed is the product of the known dims alone.
      continue;
    } else if (v == 0) {
      // A 0 copies the dim at the same position, and past the input's rank there is none to copy.
      if (i >= r) {
        DRAV_LOG(Error) << "Reshape op out of input dim";
        return false;
      }
      dims[i] = input.logicShape[i];
    } else if (v < 0) {
      // Only -1 stands for a dim to infer; other negative values would make
      // a shape with negative dims whose product still matches.
      DRAV_LOG(Error) << "Reshape op illegal dim";
      return false;
    } else {
      dims[i] = v;
    }
    fixed *= dims[i];
    if (fixed > std::numeric_limits<int32_t>::max()) break;  // the count check below refuses it
  }
  // Reshaping 24 elements to (4,-1,2) gives a fixed product of 8 and an inferred dim of 3. With
  // (5,-1) the remainder is 4 and the shape is refused. The test for 0 has to come first, or the
  // remainder would divide by zero.
  if (inferred >= 0) {
    // A fixed product of 0 leaves the inferred dim undetermined.
    if (fixed == 0 || total % fixed != 0) {
      DRAV_LOG(Error) << "Reshape op non-divisible inferred shape";
      return false;
    }
    dims[inferred] = total / fixed;
  }
  // Counted afresh over the finished dims, which also covers lists without a -1: (2,3) to (4,2)
  // makes 8 against 6 and is refused.
  int64_t product = 1;
  for (int32_t i = 0; i < length; ++i) {
    product *= dims[i];
    if (product > std::numeric_limits<int32_t>::max()) break;
  }
  if (product != total) {
    DRAV_LOG(Error) << "Reshape op output count mismatch input";
    return false;
  }
  TensorShape output;
  output.mSize = length;
  for (int32_t i = 0; i < length; ++i) output[i] = static_cast<int32_t>(dims[i]);
  // Written after the last check, so a refused list leaves the output's shape as it was. The kind
  // set by dataKinds is not touched.
  calculator.Operand(op.outputs[0]).tensorParams.logicShape = output;
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator&) {
  // The list counts dims in the order of the current layout, so a change of layout kind is
  // refused.
  return converter.NewHash().layoutKind == converter.OldHash().layoutKind;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  const ReshapeParams& p = op.params.reshape;
  formatter.Title() = "Reshape";
  std::ostringstream desc;
  desc << (p.useOrders == 1 ? "orders=(" : "shape=(");
  // The parameters do not hold the list in the dynamic form, so the text names its source instead.
  if (p.useDynamicShapeOrOrders != 0) {
    desc << "from op.inputs[1]";
  } else {
    for (uint32_t i = 0; i < p.shapeOrOrders.count && i < DimArray::Capacity; ++i) {
      desc << (i > 0 ? "," : "") << p.shapeOrOrders.values[i];
    }
  }
  desc << ")";
  formatter.Description() = desc.str();
  return true;
}

}  // namespace reshape_rules

void RegisterReshapeDefinition() {
  using namespace reshape_rules;
  RegisterOperatorDefinition(OperatorKind::Reshape, {isValid, dataKinds, shapes, layouts, info});
}

}  // namespace drav
