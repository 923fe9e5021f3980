/*
 * Binarizes a grey picture and decodes it under the default hints, making a new reader for each
 * call so that no reader object is shared between scans.
 */
#include "barcode/testing/DataMatrixScan.h"

#include "barcode/symbologies/datamatrix/DataMatrixReader.h"
#include "barcode/testing/BinarizedBitmap.h"

namespace bcode {
namespace testing {

Ref<Result> scanDataMatrix(const GreyRaster& image, int binarizerKind) {
    Ref<datamatrix::DataMatrixReader> reader(new datamatrix::DataMatrixReader());
    return reader->decode(binarizedBitmap(image, binarizerKind), ReaderHints::DEFAULT_HINT, nullptr);
}

}  // namespace testing
}  // namespace bcode
