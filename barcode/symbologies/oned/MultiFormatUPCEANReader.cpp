/*
 * Builds the UPC/EAN readers that the hints ask for and runs them on a row until one succeeds. The
 * start guard is searched once, and the readers share it along with the row context and its digit
 * cache, which are prepared before the first of them runs.
 */
#include "barcode/symbologies/oned/MultiFormatUPCEANReader.h"

#include "barcode/symbologies/oned/EAN13Reader.h"
#include "barcode/symbologies/oned/EAN8Reader.h"
#include "barcode/symbologies/oned/UPCAReader.h"
#include "barcode/symbologies/oned/UPCEReader.h"

namespace bcode {
namespace oned {

MultiFormatUPCEANReader::MultiFormatUPCEANReader(const ReaderHints& hints) {
    // The EAN-13 reader covers UPC-A as well, since a leading 0 is turned into UPC-A when a row is
    // decoded; a separate reader is added only when EAN-13 is not wanted.
    if (hints.containsFormat(BarcodeFormat::EAN_13)) {
        readers.push_back(Ref<UPCEANReader>(new EAN13Reader()));
    } else if (hints.containsFormat(BarcodeFormat::UPC_A)) {
        readers.push_back(Ref<UPCEANReader>(new UPCAReader()));
    }
    if (hints.containsFormat(BarcodeFormat::EAN_8)) {
        readers.push_back(Ref<UPCEANReader>(new EAN8Reader()));
    }
    if (hints.containsFormat(BarcodeFormat::UPC_E)) {
        readers.push_back(Ref<UPCEANReader>(new UPCEReader()));
    }
    if (readers.empty()) {
        readers.push_back(Ref<UPCEANReader>(new EAN13Reader()));
        readers.push_back(Ref<UPCEANReader>(new EAN8Reader()));
        readers.push_back(Ref<UPCEANReader>(new UPCEReader()));
    }
}

// The members read through their own context pointer, so it has to be handed on to them too.
void MultiFormatUPCEANReader::setContext(OneDRowContext* context) {
    for (Ref<UPCEANReader>& reader : readers) {
        reader->setContext(context);
    }
    OneDReader::setContext(context);
}

Ref<Result> MultiFormatUPCEANReader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    ErrorHandler err;
    const GuardRange startGuard = UPCEANReader::findStartGuardPattern(*row, rowContext, err);
    if (err.failed() || !startGuard.found) {
        return Ref<Result>();
    }
    // Cleared for each row, so that no member takes digits left from an earlier row for this
    // one's.
    rowContext->ean13Decoded = false;
    UPCEANReader::resetDigitCache(*row, rowContext);
    Ref<Result> result;
    for (Ref<UPCEANReader>& reader : readers) {
        result = reader->decodeRow(rowNumber, row, startGuard);
        if (!result.empty()) {
            break;
        }
    }
    if (result.empty()) {
        return result;
    }
    // An EAN-13 with leading 0 is a UPC-A, whatever the hints asked for.
    Ref<String> text = result->getText();
    // The leading 0 is dropped: 0123456789012 becomes the twelve digits 123456789012.
    if (result->getFormat() == BarcodeFormat::EAN_13 && !text.empty() && text->size() > 0 &&
        text->charAt(0) == '0') {
        return Ref<Result>(
            new Result(text->substring(1), result->getRawBytes(), result->getResultPoints(), BarcodeFormat::UPC_A));
    }
    return result;
}

}  // namespace oned
}  // namespace bcode
