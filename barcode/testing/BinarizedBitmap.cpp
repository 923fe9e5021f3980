/*
 * Wraps a grey picture in a luminance source, sets the binarizer picked by number on top and
 * returns both as one bitmap, so a test can put the same pixels through different thresholding.
 */
#include "barcode/testing/BinarizedBitmap.h"

#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace testing {

Ref<BinaryBitmap> binarizedBitmap(const GreyRaster& image, int binarizerKind) {
    Ref<LuminanceSource> source(new MemoryLuminanceSource(image.width, image.height, image.pixels));
    Ref<Binarizer> binarizer;
    switch (binarizerKind) {
        case 1:
            binarizer = new FastWindowBinarizer(source);
            break;
        case 2:
            binarizer = new SimpleAdaptiveBinarizer(source);
            break;
        // Takes 0 and also an unknown kind such as 7, which gives the hybrid binarizer and no
        // error.
        default:
            binarizer = new HybridBinarizer(source);
            break;
    }
    return Ref<BinaryBitmap>(new BinaryBitmap(binarizer));
}

}  // namespace testing
}  // namespace bcode
