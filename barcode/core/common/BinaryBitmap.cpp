/*
 * Forwards the readers' requests for matrices, rows and sizes to one binarizer. Without a
 * binarizer, pixel requests report an illegal-argument error and return an empty reference, while
 * the width and height are simply 0. The attached labelling is only stored and passed on.
 */
#include "barcode/core/common/BinaryBitmap.h"

namespace bcode {

BinaryBitmap::BinaryBitmap(Ref<Binarizer> binarizer) : binarizer_(binarizer) {}

Ref<BitMatrix> BinaryBitmap::getBlackMatrix(ErrorHandler& err) {
    if (binarizer_.empty()) {
        err = IllegalArgumentErrorHandler("No binarizer");
        return Ref<BitMatrix>();
    }
    Ref<BitMatrix> matrix = binarizer_->getBlackMatrix(err);
    // The handler decides, not the reference: once it reports failure, whatever matrix came back
    // is dropped.
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    return matrix;
}

Ref<BitMatrix> BinaryBitmap::getInvertedMatrix(ErrorHandler& err) {
    if (binarizer_.empty()) {
        err = IllegalArgumentErrorHandler("No binarizer");
        return Ref<BitMatrix>();
    }
    Ref<BitMatrix> matrix = binarizer_->getInvertedMatrix(err);
    if (err.failed()) {
        return Ref<BitMatrix>();
    }
    return matrix;
}

Ref<BitArray> BinaryBitmap::getBlackRow(int y, Ref<BitArray> row, ErrorHandler& err) {
    if (binarizer_.empty()) {
        err = IllegalArgumentErrorHandler("No binarizer");
        return Ref<BitArray>();
    }
    Ref<BitArray> result = binarizer_->getBlackRow(y, row, err);
    if (err.failed()) {
        return Ref<BitArray>();
    }
    return result;
}

int BinaryBitmap::getWidth() const {
    // The size comes from the source, so it can be asked for before any matrix has been computed.
    Ref<LuminanceSource> source = getLuminanceSource();
    return source.empty() ? 0 : source->getWidth();
}

int BinaryBitmap::getHeight() const {
    Ref<LuminanceSource> source = getLuminanceSource();
    return source.empty() ? 0 : source->getHeight();
}

Ref<LuminanceSource> BinaryBitmap::getLuminanceSource() const {
    return binarizer_.empty() ? Ref<LuminanceSource>() : binarizer_->getLuminanceSource();
}

Ref<BinaryBitmap> BinaryBitmap::rotateCounterClockwise() {
    Ref<BinaryBitmap> rotated(new BinaryBitmap(binarizer_));
    // The labelling still fits because the new bitmap shares the binarizer and its unrotated
    // pixels.
    rotated->unicomBlock_ = unicomBlock_;
    return rotated;
}

}  // namespace bcode
