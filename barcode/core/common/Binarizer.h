#pragma once

#include "barcode/core/common/BitArray.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/LuminanceSource.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Turns a luminance source into a black-and-white matrix. The base holds the
// source and three lazily made matrices; subclasses compute `blackMatrix_`.
class Binarizer : public Counted {
public:
    explicit Binarizer(Ref<LuminanceSource> source);
    ~Binarizer() override;

    // Hands out the black matrix computed so far (empty when none).
    virtual Ref<BitMatrix> getBlackMatrix(ErrorHandler& err);
    // The handed-out matrix with every module inverted, made once and kept;
    // empty, without an error, before any black matrix was handed out.
    virtual Ref<BitMatrix> getInvertedMatrix(ErrorHandler& err);
    // Row y of the black matrix, filled into `row` when it holds at least
    // `width` modules, else into a new row.
    virtual Ref<BitArray> getBlackRow(int y, Ref<BitArray> row, ErrorHandler& err);
    // A new binarizer of the same kind over another source (the base makes a
    // plain Binarizer, which never has a black matrix).
    virtual Ref<Binarizer> createBinarizer(Ref<LuminanceSource> source);

    Ref<LuminanceSource> getLuminanceSource() const { return source_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

protected:
    // Declared in this order so that destruction releases the inverted, black
    // and handed-out matrices first and the source last.
    Ref<LuminanceSource> source_;
    int width_;
    int height_;
    Ref<BitMatrix> matrix_;
    Ref<BitMatrix> blackMatrix_;
    Ref<BitMatrix> invertedMatrix_;
};

}  // namespace bcode
