#include "barcode/testing/QrScan.h"

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"
#include "barcode/core/qrcode/QRCodeReader.h"
#include "barcode/testing/MemoryLuminanceSource.h"

namespace bcode {
namespace testing {

Ref<Result> scanQr(const GreyRaster& image, int binarizerKind, const ReaderHints& hints) {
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
    Ref<qrcode::QRCodeReader> reader(new qrcode::QRCodeReader());
    return reader->decode(bitmap, hints, nullptr);
}

}  // namespace testing
}  // namespace bcode
