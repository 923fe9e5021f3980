/*
 * Builds a list of one-dimensional readers from the hints and offers each scanned row to them in
 * list order until one returns a result. The group and its sub-readers share one row context,
 * which the group owns. The index of the last successful reader is kept, and once the reader is
 * locked, rows go to that one alone.
 */
#include "barcode/readers/oned/MultiFormatOneDReader.h"

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/symbologies/oned/CodaBarReader.h"
#include "barcode/symbologies/oned/Code128Reader.h"
#include "barcode/symbologies/oned/Code25Reader.h"
#include "barcode/symbologies/oned/Code39Reader.h"
#include "barcode/symbologies/oned/Code93Reader.h"
#include "barcode/symbologies/oned/MultiFormatUPCEANReader.h"

namespace bcode {
namespace oned {

MultiFormatOneDReader::MultiFormatOneDReader(const ReaderHints& hints) : context(std::make_unique<OneDRowContext>()) {
    // The four EAN/UPC formats share one reader, added once however many of them are asked for; it
    // gets the hints as well.
    if (hints.containsFormat(BarcodeFormat::EAN_13) || hints.containsFormat(BarcodeFormat::EAN_8) ||
        hints.containsFormat(BarcodeFormat::UPC_A) || hints.containsFormat(BarcodeFormat::UPC_E)) {
        readers.push_back(Ref<OneDReader>(new MultiFormatUPCEANReader(hints)));
    }
    if (hints.containsFormat(BarcodeFormat::CODE_93)) {
        readers.push_back(Ref<OneDReader>(new Code93Reader()));
    }
    if (hints.containsFormat(BarcodeFormat::CODABAR)) {
        readers.push_back(Ref<OneDReader>(new CodaBarReader()));
    }
    if (hints.containsFormat(BarcodeFormat::CODE_39)) {
        readers.push_back(Ref<OneDReader>(new Code39Reader()));
    }
    if (hints.containsFormat(BarcodeFormat::CODE_128)) {
        readers.push_back(Ref<OneDReader>(new Code128Reader()));
    }
    if (hints.containsFormat(BarcodeFormat::CODE_25)) {
        readers.push_back(Ref<OneDReader>(new Code25Reader()));
    }
    if (readers.empty()) {
        // Nothing of the six asked for (ITF or the RSS formats alone): all six,
        // in the fallback order.
        readers.push_back(Ref<OneDReader>(new MultiFormatUPCEANReader(hints)));
        // Code 39 comes before Code 93 here, the reverse of the order used for hinted formats.
        // List order decides which reader wins a row.
        readers.push_back(Ref<OneDReader>(new Code39Reader()));
        readers.push_back(Ref<OneDReader>(new CodaBarReader()));
        readers.push_back(Ref<OneDReader>(new Code93Reader()));
        readers.push_back(Ref<OneDReader>(new Code128Reader()));
        readers.push_back(Ref<OneDReader>(new Code25Reader()));
    }
    setContext(context.get());
    for (const Ref<OneDReader>& reader : readers) {
        reader->setContext(context.get());
    }
}

// Members are destroyed in reverse order of declaration, so without the clear the context would go
// before the readers.
MultiFormatOneDReader::~MultiFormatOneDReader() {
    // The sub-readers point at the context: let them go first.
    readers.clear();
}

// While locked, an empty result from the chosen reader is final for the row. An index out of range
// falls through to the full pass. With EAN/UPC and Code 128 listed, a Code 128 read stores index
// 1, and a locked call then skips EAN/UPC.
Ref<Result> MultiFormatOneDReader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (readerLocked && lockedReaderIndex >= 0 && lockedReaderIndex < static_cast<int>(readers.size())) {
        Ref<Result> result = readers[static_cast<size_t>(lockedReaderIndex)]->decodeRow(rowNumber, row);
        return result;
    }
    for (size_t i = 0; i < readers.size(); ++i) {
        Ref<Result> result = readers[i]->decodeRow(rowNumber, row);
        if (result) {
            lockedReaderIndex = static_cast<int>(i);
            return result;
        }
    }
    return Ref<Result>();
}

}  // namespace oned
}  // namespace bcode
