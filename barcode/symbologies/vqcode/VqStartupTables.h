#pragma once

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {
namespace vqcode {

// Handler given to the round code decoder's Galois field when the decoder
// builds it in its constructor, where no caller's handler exists. The
// constant field arguments never fail, so nothing ever reads it.
extern ErrorHandler VQ_FIELD_ERROR_SINK;

// Widths of the five runs across a finder bullseye (dark, light, dark, light,
// dark), in modules, and their sum cut to an integer (5), taken once at
// start-up: the number of modules a finder spans.
extern const float FINDER_RATIOS[5];
extern const int FINDER_RATIO_SUM;

}  // namespace vqcode
}  // namespace bcode
