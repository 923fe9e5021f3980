/*
 * Decodes a grey picture with a new QR reader per call, after binarizedBitmap() has turned it into
 * a bitmap with the chosen binarizer.
 */
#include "barcode/testing/QrScan.h"

#include "barcode/symbologies/qrcode/QRCodeReader.h"
#include "barcode/testing/BinarizedBitmap.h"

namespace bcode {
namespace testing {

Ref<Result> scanQr(const GreyRaster& image, int binarizerKind, const ReaderHints& hints) {
    Ref<qrcode::QRCodeReader> reader(new qrcode::QRCodeReader());
    return reader->decode(binarizedBitmap(image, binarizerKind), hints, nullptr);
}

}  // namespace testing
}  // namespace bcode
