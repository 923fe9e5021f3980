/*
 * Runs a picture through a list of symbology readers rebuilt from the hints on each call, and
 * returns the first result that is kept. Both decode entry points fill readers and hints through
 * prepareReaders and then share decodeWithReaders, so the order of the push_back calls is the
 * order of trial. The score methods look at the readers the last call left behind: updateScore
 * sets bestIndex, and getScoreInfo follows it.
 */
#include "barcode/readers/MultiFormatReader.h"

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/ExceptionGuard.h"
#include "barcode/symbologies/datamatrix/DataMatrixReader.h"
#include "barcode/symbologies/qrcode/QRCodeReader.h"
#include "barcode/readers/RowInsideSymbol.h"
#include "barcode/readers/oned/MultiFormatOneDReader.h"
#include "barcode/symbologies/pdf417/PDF417Reader.h"
#include "barcode/symbologies/vqcode/VQCodeReader.h"

namespace bcode {

namespace {

// Asking for any one of these brings in the single 1D reader, which gets the hints itself.
const BarcodeFormat ONED_FORMATS[] = {
    BarcodeFormat::UPC_E,   BarcodeFormat::UPC_A,    BarcodeFormat::EAN_13, BarcodeFormat::EAN_8,
    BarcodeFormat::CODABAR, BarcodeFormat::CODE_39,  BarcodeFormat::CODE_93, BarcodeFormat::CODE_128,
    BarcodeFormat::CODE_25, BarcodeFormat::ITF,      BarcodeFormat::RSS_14, BarcodeFormat::RSS_EXPANDED,
};

}  // namespace

// An index of -1 means no reader has scored yet, and getScoreInfo then asks the first one.
MultiFormatReader::MultiFormatReader() : bestIndex(-1), decodeCounter(0) {}

void MultiFormatReader::prepareReaders(ReaderHints newHints) {
    hints = newHints;
    readers.clear();
    if (hints.containsFormat(BarcodeFormat::QR_CODE)) {
        readers.push_back(Ref<Reader>(new qrcode::QRCodeReader()));
    }
    if (hints.containsFormat(BarcodeFormat::VQ_CODE)) {
        readers.push_back(Ref<Reader>(new vqcode::VQCodeReader()));
    }
    bool oneD = false;
    for (BarcodeFormat format : ONED_FORMATS) {
        oneD = oneD || hints.containsFormat(format);
    }
    if (oneD) {
        readers.push_back(Ref<Reader>(new oned::MultiFormatOneDReader(hints)));
    }
    if (hints.containsFormat(BarcodeFormat::PDF_417)) {
        readers.push_back(Ref<Reader>(new pdf417::PDF417Reader()));
    }
    if (hints.containsFormat(BarcodeFormat::DATA_MATRIX)) {
        readers.push_back(Ref<Reader>(new datamatrix::DataMatrixReader()));
    }
}

Ref<Result> MultiFormatReader::decode(Ref<BinaryBitmap> image, ReaderHints newHints, TimingList* timings) {
    prepareReaders(newHints);
    // The readers are new each time and cannot count calls themselves, so the serial is kept here;
    // the first decode passes 1.
    ++decodeCounter;
    return decodeWithReaders(image, hints, timings, true);
}

// Neither advances the counter nor hands the readers a serial.
Ref<Result> MultiFormatReader::decodeDefault(Ref<BinaryBitmap> image) {
    prepareReaders(ReaderHints::DEFAULT_HINT);
    return decodeWithReaders(image, hints, nullptr, false);
}

Ref<Result> MultiFormatReader::decodeWithReaders(Ref<BinaryBitmap> image, const ReaderHints& useHints,
                                                 TimingList* timings, bool withSerials) {
    for (const Ref<Reader>& reader : readers) {
        if (withSerials) {
            reader->setDecodeSerial(decodeCounter);
        }
        // Made anew for each reader, so one reader's error does not carry over to the next.
        ErrorHandler ignored;
        Ref<Result> result = catchToHandler(ignored, Ref<Result>(),
                                            [&]() { return reader->decode(image, useHints, timings); });
        // Checked only when PDF417 is among the hints, as otherwise no PDF417 reader follows in
        // the list.
        if (result && dynamic_cast<oned::MultiFormatOneDReader*>(reader.get()) != nullptr &&
            useHints.containsFormat(BarcodeFormat::PDF_417)) {
            // A 1D read from rows of a PDF417 symbol is a wrong text, not a
            // read: the symbol's own reader, later in the order, gets it.
            const bool inside =
                catchToHandler(ignored, false, [&]() { return oneDReadInsidePdf417(image, useHints, result); });
            if (inside) {
                continue;
            }
        }
        if (result) {
            return result;
        }
    }
    return Ref<Result>();
}

float MultiFormatReader::updateScore() {
    float best = 0.0f;
    for (size_t i = 0; i < readers.size(); ++i) {
        const float score = readers[i]->getScore();
        // The strict comparison keeps the first of equals: scores 0.4, 0.7, 0.7 give index 1.
        if (score > best) {
            best = score;
            bestIndex = static_cast<int32_t>(i);
        }
    }
    return best;
}

bool MultiFormatReader::getScoreInfo(ScoreInfo** info) {
    if (readers.empty()) {
        return false;
    }
    // bestIndex outlives the readers it was taken from, so an index of 3 against a new list of one
    // falls through to the first reader.
    if (bestIndex >= 0 && bestIndex < static_cast<int32_t>(readers.size())) {
        return readers[static_cast<size_t>(bestIndex)]->getScoreInfo(info);
    }
    return readers.front()->getScoreInfo(info);
}

}  // namespace bcode
