#pragma once

#include <cstdint>

namespace bcode {

// Symbology numbers; they are also bit positions in the reader hints' flag word.
enum class BarcodeFormat : int32_t {
    NONE = 0,
    AZTEC = 1,
    CODABAR = 2,
    CODE_39 = 3,
    CODE_93 = 4,
    CODE_128 = 5,
    DATA_MATRIX = 6,
    EAN_8 = 7,
    EAN_13 = 8,
    ITF = 9,
    MAXICODE = 10,
    PDF_417 = 11,
    QR_CODE = 12,
    RSS_14 = 13,
    RSS_EXPANDED = 14,
    UPC_A = 15,
    UPC_E = 16,
    UPC_EAN_EXTENSION = 17,
    VQ_CODE = 18,
    CODE_25 = 19,
};

constexpr int BARCODE_FORMAT_COUNT = 20;

// The name table, indexed by value. Entry 0 is null: no result carries it.
extern const char* const BARCODE_FORMAT_NAMES[BARCODE_FORMAT_COUNT];

// The format's name; "" for NONE and for values outside the table.
const char* barcodeFormatName(BarcodeFormat format);

}  // namespace bcode
