/*
 * Cuts input 0 along one axis and gives each output its own length there, the other dims staying
 * the same. The lengths come from one of three sources: an equal division, cut positions in the
 * parameters, or a second input holding the lengths. The shape rule picks the source by the input
 * count and then by whether cut positions exist. A layout change renumbers the axis and leaves the
 * cut positions alone, since they count along the same dimension.
 */
#include "nn/framework/ops/OpSplit.h"

#include <cstring>
#include <vector>

#include "nn/framework/ops/RuleSupport.h"
#include "nn/framework/runtime/DataKindCalculator.h"
#include "nn/framework/runtime/OpInfoFormatter.h"
#include "nn/framework/runtime/OperatorDefinition.h"
#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

namespace split_rules {

bool dataKinds(DnnDataKindCalculator& calculator, const DnnOperator& op) {
  if (op.inputs.size() != 1 && op.inputs.size() != 2) {
    DRAV_LOG(Error) << "Split op #inputs != 1 or 2";
    return false;
  }
  if (op.outputs.empty()) {
    DRAV_LOG(Error) << "Split op #outputs < 1";
    return false;
  }
  return calculator.PropagateFirstInputKind(op);
}

// Every length is worked out before any output is written, so that a
// refused split leaves the outputs as they were.
bool shapes(DnnShapeCalculator& calculator, const DnnOperator& op) {
  if ((op.inputs.size() != 1 && op.inputs.size() != 2) || op.outputs.empty()) return false;
  const DnnTensorParams input = calculator.Operand(op.inputs[0]).tensorParams;
  if (input.HasUnknownDim()) {
    DRAV_LOG(Error) << "Split op empty input";
    return false;
  }
  const int32_t r = input.logicShape.Dim();
  if (r < 1 || r > MaxTensorDim) return false;
  const int32_t axis = op.params.split.axis;
  if (axis < -r || axis >= r) {
    DRAV_LOG(Error) << "Split op illegal axis";
    return false;
  }
  // Maps a negative axis to its position from the front: with rank 4, axis -1 gives (4 - 1) % 4 =
  // 3, and axis 1 gives 5 % 4 = 1. The range check above keeps the sum non-negative.
  const int32_t k = (r + axis) % r;
  const int64_t b = input.logicShape[k];
  const size_t m = op.outputs.size();
  std::vector<int64_t> lengths(m);
  if (op.inputs.size() == 1) {
    const DimArray& points = op.params.split.splitPoints;
    if (points.count == 0) {
      // Without cut positions the dimension must divide evenly among the outputs: 12 over 3
      // outputs gives 4 each, while 10 over 3 is refused.
      if (b % static_cast<int64_t>(m) != 0) {
        DRAV_LOG(Error) << "Split op illegal #outputs";
        return false;
      }
      for (int64_t& length : lengths) length = b / static_cast<int64_t>(m);
    } else {
      if (points.count > DimArray::Capacity || m != points.count + 1) {
        DRAV_LOG(Error) << "Split op illegal #splitPoints";
        return false;
      }
      // Each length is the distance from the previous cut, and the last output takes the rest.
      // Cuts (2, 5) in a dimension of 9 give 2, 3 and 4. Starting from 0 also rejects a negative
      // first cut. Equal neighbouring cuts pass and give a length of 0.
      int64_t previous = 0;
      for (uint32_t i = 0; i < points.count; ++i) {
        if (points.values[i] < previous) {
          DRAV_LOG(Error) << "Split op decreasing splitPoints";
          return false;
        }
        lengths[i] = points.values[i] - previous;
        previous = points.values[i];
      }
      if (b < previous) {
        DRAV_LOG(Error) << "Split op illegal splitPoint";
        return false;
      }
      lengths[m - 1] = b - previous;
    }
  } else {
    // The lengths are tensor contents, not shapes, so this path is open only in the mode where the
    // calculation may read current data.
    if (op.shapeCalcMode != 1) {
      DRAV_LOG(Error) << "Split op illegal shapeCalcMode";
      return false;
    }
    const CpuBufferTensor* tensor = calculator.CurrentTensor(op.inputs[1]);
    if (tensor == nullptr) return false;
    if (tensor->mDataKind != StorageDataKind::S64) {
      DRAV_LOG(Error) << "Split op illegal dataKind of splitLengths";
      return false;
    }
    const int32_t count = tensor->mShape.Count(0);
    if (count <= 0 || tensor->Data() == nullptr) return false;
    if (static_cast<size_t>(count) != m) {
      DRAV_LOG(Error) << "Split op #splitLengths != #outputs";
      return false;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
      int64_t length = 0;
      // Copying the bytes avoids assuming that the buffer is aligned for 64-bit reads.
      std::memcpy(&length, tensor->Data() + i * sizeof(int64_t), sizeof(length));
      // Unlike cut positions, explicit lengths must be at least 1. Capping each at the dimension
      // also keeps the 64-bit sum from overflowing.
      if (length < 1 || length > b) {
        DRAV_LOG(Error) << "Split op illegal splitLength";
        return false;
      }
      lengths[static_cast<size_t>(i)] = length;
      sum += length;
    }
    if (sum != b) {
      DRAV_LOG(Error) << "Split op illegal sum of splitLength";
      return false;
    }
  }
  for (size_t i = 0; i < m; ++i) {
    DnnTensorParams& output = calculator.Operand(op.outputs[i]).tensorParams;
    // The copy brings over the input's whole record, data kind included, before the split
    // dimension is overwritten.
    output = input;
    output.logicShape[k] = static_cast<int32_t>(lengths[i]);
  }
  return true;
}

bool layouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op) {
  if (converter.NewHash().layoutKind == converter.OldHash().layoutKind) return true;
  int32_t axis = 0;
  if (!converter.ConvertAxis(op.params.split.axis, axis)) return false;
  op.params.split.axis = axis;
  return true;
}

bool info(DnnOpInfoFormatter& formatter, const DnnOperator& op) {
  formatter.Title() = GetOperatorKindName(op.kind);
  formatter.Description().clear();
  return true;
}

}  // namespace split_rules

void RegisterSplitDefinition() {
  using namespace split_rules;
  RegisterOperatorDefinition(OperatorKind::Split, {nullptr, dataKinds, shapes, layouts, info});
}

}  // namespace drav
