/*
 * Holds a luminance source and hands out its black matrix, an inverted copy and single rows.
 * Control runs through getBlackMatrix, which publishes blackMatrix_ as matrix_; the inverted copy
 * and the rows are read from matrix_, not from blackMatrix_. Inversion therefore needs an earlier
 * getBlackMatrix call, while getBlackRow makes that call itself.
 */
#include "barcode/core/common/Binarizer.h"

#include "barcode/core/common/ExceptionGuard.h"

namespace bcode {

Binarizer::Binarizer(Ref<LuminanceSource> source)
    : source_(source),
      width_(source.empty() ? 0 : source->getWidth()),
      height_(source.empty() ? 0 : source->getHeight()) {}

Binarizer::~Binarizer() = default;

Ref<BitMatrix> Binarizer::getBlackMatrix(ErrorHandler&) {
    matrix_ = blackMatrix_;
    return matrix_;
}

Ref<BitMatrix> Binarizer::getInvertedMatrix(ErrorHandler& err) {
    if (matrix_.empty()) {
        return Ref<BitMatrix>();
    }
    if (invertedMatrix_.empty()) {
        invertedMatrix_ = catchToHandler(err, Ref<BitMatrix>(), [&]() {
            // The copy has the same size, so copyOf fills this storage instead of allocating
            // again, and flipping leaves matrix_ untouched.
            Ref<BitMatrix> inverted(new BitMatrix(matrix_->getWidth(), matrix_->getHeight(), err));
            if (err.failed()) {
                return Ref<BitMatrix>();
            }
            inverted->copyOf(matrix_, err);
            if (err.failed()) {
                return Ref<BitMatrix>();
            }
            inverted->flipAll();
            return inverted;
        });
    }
    return invertedMatrix_;
}

Ref<BitArray> Binarizer::getBlackRow(int y, Ref<BitArray> row, ErrorHandler& err) {
    if (matrix_.empty()) {
        // The call is virtual, so a subclass's override does its computing here, on the first row
        // asked for.
        matrix_ = getBlackMatrix(err);
        if (err.failed()) {
            return Ref<BitArray>();
        }
        if (matrix_.empty()) {
            // A binarizer that never computes a matrix (the plain base) has no
            // rows to give; say so instead of reading through a null matrix.
            err = NotFoundErrorHandler("No black matrix");
            return Ref<BitArray>();
        }
    }
    // BitMatrix::getRow does not check y, so the range is enforced here.
    if (y < 0 || y >= matrix_->getHeight()) {
        err = IllegalArgumentErrorHandler("Requested row is outside the image.");
        return Ref<BitArray>();
    }
    return catchToHandler(err, Ref<BitArray>(), [&]() { return matrix_->getRow(y, row); });
}

Ref<Binarizer> Binarizer::createBinarizer(Ref<LuminanceSource> source) {
    return Ref<Binarizer>(new Binarizer(source));
}

}  // namespace bcode
