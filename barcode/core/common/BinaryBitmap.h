#pragma once

#include "barcode/core/common/Binarizer.h"
#include "barcode/core/common/BitArray.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/LuminanceSource.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/UnicomBlock.h"

namespace bcode {

// The readers' view of one binarized image: a binarizer plus the connected-
// component labelling that the engine attaches for the finder searches.
class BinaryBitmap : public Counted {
public:
    explicit BinaryBitmap(Ref<Binarizer> binarizer);

    // The binarizer's black matrix; empty when the handler reports an error.
    Ref<BitMatrix> getBlackMatrix(ErrorHandler& err);
    Ref<BitMatrix> getInvertedMatrix(ErrorHandler& err);
    Ref<BitArray> getBlackRow(int y, Ref<BitArray> row, ErrorHandler& err);

    int getWidth() const;
    int getHeight() const;
    Ref<LuminanceSource> getLuminanceSource() const;

    Ref<UnicomBlock> getUnicomBlock() const { return unicomBlock_; }
    void setUnicomBlock(Ref<UnicomBlock> block) { unicomBlock_ = block; }

    // Rotation is never supported: rotateCounterClockwise() gives a new bitmap
    // over the same binarizer with the pixels unchanged.
    bool isRotateSupported() const { return false; }
    Ref<BinaryBitmap> rotateCounterClockwise();

private:
    Ref<Binarizer> binarizer_;
    Ref<UnicomBlock> unicomBlock_;
};

}  // namespace bcode
