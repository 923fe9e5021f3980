/*
 * Maps format numbers to printable names through a table whose entries must stay in the enum's
 * numeric order, since the value itself is the index.
 */
#include "barcode/core/common/BarcodeFormat.h"

namespace bcode {

const char* const BARCODE_FORMAT_NAMES[BARCODE_FORMAT_COUNT] = {
    nullptr,        "AZTEC",   "CODABAR",     "CODE_39", "CODE_93",
    "CODE_128",     "DATA_MATRIX", "EAN_8",   "EAN_13",  "ITF",
    "MAXICODE",     "PDF_417", "QR_CODE",     "RSS_14",  "RSS_EXPANDED",
    "UPC_A",        "UPC_E",   "UPC_EAN_EXTENSION", "VQ_CODE", "CODE_25",
};

const char* barcodeFormatName(BarcodeFormat format) {
    const int value = static_cast<int>(format);
    // The null test covers entry 0, so callers always get a printable string.
    if (value < 0 || value >= BARCODE_FORMAT_COUNT || BARCODE_FORMAT_NAMES[value] == nullptr) {
        return "";
    }
    return BARCODE_FORMAT_NAMES[value];
}

}  // namespace bcode
