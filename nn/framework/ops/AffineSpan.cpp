/*
 * Validates the span of axes an affine-style operator works on, together with the vectors applied
 * along it. An axis is first normalised to a start index; the span length and the vector checks
 * build on that. Refusals return false, and the shape checks also log the operator kind, while a
 * refused layout conversion stays silent here.
 */
#include "nn/framework/ops/AffineSpan.h"

#include "nn/framework/runtime/Logging.h"
#include "nn/framework/runtime/Operator.h"
#include "nn/framework/runtime/PhyscLayoutsConverter.h"

namespace drav {

// Negative axes count from the end: with rank 4, axis -1 gives (4 - 1) % 4 = 3, and axis 1 gives 5
// % 4 = 1. On refusal start is left alone.
bool AffineSpanStart(const char* kind, int32_t rank, int32_t axis, int32_t& start) {
  if (rank < 1 || rank + axis < 0) {
    DRAV_LOG(Error) << kind << " op illegal axis";
    return false;
  }
  start = (rank + axis) % rank;
  return true;
}

// The product of the dimensions in the span: for input {2, 3, 4} and axis 1, numAxes 2 or -1 gives
// 12, and 0 gives the empty product 1. Length is written only on success.
bool AffineSpanLength(const char* kind, const TensorShape& input, int32_t axis, int32_t numAxes, int64_t& length) {
  const int32_t rank = input.Dim();
  int32_t start = 0;
  if (!AffineSpanStart(kind, rank, axis, start)) return false;
  if (numAxes < -1) {
    DRAV_LOG(Error) << kind << " op numAxes < -1";
    return false;
  }
  if (start + numAxes > rank) {
    DRAV_LOG(Error) << kind << " op numAxes out of range";
    return false;
  }
  const int32_t end = numAxes == -1 ? rank : start + numAxes;
  length = 1;
  for (int32_t i = start; i < end; ++i) length *= input[i];
  return true;
}

// The vector's shape must equal the input's dimensions from start on: {3, 4} fits input {2, 3, 4}
// at start 1. A single value passes before that comparison, whatever its rank within the limit.
bool CheckAffineVectorInput(const char* kind, const DnnTensorParams& vector, const TensorShape& input, int32_t start) {
  if (vector.HasUnknownDim()) {
    DRAV_LOG(Error) << kind << " op empty inputs[1]";
    return false;
  }
  const int32_t d = vector.logicShape.Dim();
  if (d < 1 || d > MaxTensorDim) {
    DRAV_LOG(Error) << kind << " op illegal inputs[1] dim";
    return false;
  }
  int64_t count = 1;
  for (int32_t i = 0; i < d; ++i) count *= vector.logicShape[i];
  if (count == 1) return true;  // one value for every element
  if (start + d > input.Dim()) {
    DRAV_LOG(Error) << kind << " op inputs[1] dim out of range";
    return false;
  }
  for (int32_t i = 0; i < d; ++i) {
    if (vector.logicShape[i] != input[start + i]) {
      DRAV_LOG(Error) << kind << " op illegal inputs[1] size";
      return false;
    }
  }
  return true;
}

bool CheckAffineVectorWeight(const char* kind, const char* what, const TensorShape& weight, int64_t length) {
  if (weight.Dim() != 1) {
    DRAV_LOG(Error) << kind << " op illegal " << what << " dim";
    return false;
  }
  if (weight[0] != length) {
    DRAV_LOG(Error) << kind << " op illegal " << what << " size";
    return false;
  }
  return true;
}

// Moves the axis to the new layout, and changes it only on success. The converter maps one axis at
// a time, so a layout change needs numAxes to be exactly 1; -1 is refused even where it would
// cover one axis. A second input also blocks the change.
bool ConvertAffineLayouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op, int32_t& axis, int32_t numAxes) {
  const DnnPhyscLayout& oldHash = converter.OldHash();
  const DnnPhyscLayout& newHash = converter.NewHash();
  if (newHash.dataKind != oldHash.dataKind && newHash.dataKind == StorageDataKind::S8) return false;
  if (newHash.layoutKind == oldHash.layoutKind) return true;
  if (op.inputs.size() != 1 || numAxes != 1) return false;
  int32_t converted = 0;
  if (!converter.ConvertAxis(axis, converted)) return false;
  axis = converted;
  return true;
}

}  // namespace drav
