// What Bias and Scale share: the span of input dims their vector runs
// along, the checks of a vector that comes from a second input, and their
// layout rule. Messages begin with the kind's name.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/TensorParams.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

class DnnPhyscLayoutsConverter;
struct DnnOperator;

// The first spanned dim, (rank + axis) mod rank; false (with "<kind> op
// illegal axis") for an axis below -rank, which leaves no dim to start at.
bool AffineSpanStart(const char* kind, int32_t rank, int32_t axis, int32_t& start);

// The span of a vector held in a weight: numAxes dims from the start (-1:
// to the end); `length` is their product. False with the kind's message.
bool AffineSpanLength(const char* kind, const TensorShape& input, int32_t axis, int32_t numAxes, int64_t& length);

// A vector from input 1: rank 1..8 and, unless it holds one element, the
// dims of `input` from `start` on. False with the kind's message.
bool CheckAffineVectorInput(const char* kind, const DnnTensorParams& vector, const TensorShape& input, int32_t start);

// A weight vector of rank 1 and `length` elements; `what` names it in the
// messages ("bias", "scale").
bool CheckAffineVectorWeight(const char* kind, const char* what, const TensorShape& weight, int64_t length);

// Refuses a move to s8; accepts one that keeps the layout kind; otherwise
// only a one-input operator with a one-dim span, whose axis is converted.
bool ConvertAffineLayouts(DnnPhyscLayoutsConverter& converter, DnnOperator& op, int32_t& axis, int32_t numAxes);

}  // namespace drav
