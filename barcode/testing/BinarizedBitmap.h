// A grey test picture binarized with one of the engine's three binarizer
// kinds (0 hybrid, 1 fast window, 2 simple adaptive), ready for a reader.
#pragma once

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Ref.h"
#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

Ref<BinaryBitmap> binarizedBitmap(const GreyRaster& image, int binarizerKind);

}  // namespace testing
}  // namespace bcode
