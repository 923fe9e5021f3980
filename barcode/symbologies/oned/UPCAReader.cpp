/*
 * Reads UPC-A by running an inner EAN-13 reader and keeping its result only when the text begins
 * with 0. Both decodeRow forms end in upcaFromEan13Result. The two readers work on one row
 * context, so setContext has to come before decoding.
 */
#include "barcode/symbologies/oned/UPCAReader.h"

namespace bcode {
namespace oned {

UPCAReader::UPCAReader() = default;

void UPCAReader::setContext(OneDRowContext* context) {
    UPCEANReader::setContext(context);
    ean13Reader.setContext(context);
}

Ref<Result> UPCAReader::decodeRow(int rowNumber, Ref<BitArray> row) {
    return upcaFromEan13Result(ean13Reader.decodeRow(rowNumber, row));
}

Ref<Result> UPCAReader::decodeRow(int rowNumber, Ref<BitArray> row, const GuardRange& startGuard) {
    return upcaFromEan13Result(ean13Reader.decodeRow(rowNumber, row, startGuard));
}

int UPCAReader::decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) {
    if (rowContext->ean13Decoded) {
        // Replaces the text instead of appending to it, because ean13Digits already holds what the
        // EAN-13 reader read on this row.
        result = rowContext->ean13Digits;
        return rowContext->ean13RightEnd;
    }
    return ean13Reader.decodeMiddle(row, startGuard, result);
}

Ref<Result> UPCAReader::upcaFromEan13Result(Ref<Result> result) {
    if (result.empty() || result->getText().empty()) {
        return Ref<Result>();
    }
    Ref<String> text = result->getText();
    if (text->size() < 1 || text->charAt(0) != '0') {
        return Ref<Result>();
    }
    return Ref<Result>(new Result(text->substring(1), result->getRawBytes(), result->getResultPoints(),
                                  BarcodeFormat::UPC_A));
}

}  // namespace oned
}  // namespace bcode
