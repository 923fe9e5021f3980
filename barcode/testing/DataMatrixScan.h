// Runs the Data Matrix reader over a grey test picture in process, with one of
// the three binarizer kinds of the engine (0 hybrid, 1 fast window, 2 simple
// adaptive).
#pragma once

#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

Ref<Result> scanDataMatrix(const GreyRaster& image, int binarizerKind);

}  // namespace testing
}  // namespace bcode
