#include "barcode/testing/DataMatrixScan.h"

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"
#include "barcode/core/datamatrix/DataMatrixReader.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace testing {

Ref<Result> scanDataMatrix(const GreyRaster& image, int binarizerKind) {
    Ref<LuminanceSource> source(new MemoryLuminanceSource(image.width, image.height, image.pixels));
    Ref<Binarizer> binarizer;
    switch (binarizerKind) {
        case 1:
            binarizer = new FastWindowBinarizer(source);
            break;
        case 2:
            binarizer = new SimpleAdaptiveBinarizer(source);
            break;
        default:
            binarizer = new HybridBinarizer(source);
            break;
    }
    Ref<BinaryBitmap> bitmap(new BinaryBitmap(binarizer));
    Ref<datamatrix::DataMatrixReader> reader(new datamatrix::DataMatrixReader());
    return reader->decode(bitmap, ReaderHints::DEFAULT_HINT, nullptr);
}

}  // namespace testing
}  // namespace bcode
