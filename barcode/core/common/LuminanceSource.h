#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Grey image read by the binarizers: bytes, 0 darkest, 255 lightest.
class LuminanceSource : public Counted {
public:
    LuminanceSource(int width, int height);

    virtual void setOption(int value);
    // Row y (0 <= y < height) in the first `width` bytes of the returned array.
    // `row` may be filled and returned when it is large enough; otherwise a new
    // array comes back. A refused row gives an empty array and an error.
    virtual ArrayRef<char> getRow(int y, ArrayRef<char> row, ErrorHandler& err) = 0;
    // The whole image, width x height bytes, row-major.
    virtual ArrayRef<char> getMatrix() = 0;
    virtual Ref<ByteMatrix> getByteMatrix() = 0;
    virtual bool isCropSupported() const;
    virtual Ref<LuminanceSource> crop(int left, int top, int width, int height);
    virtual bool isRotateSupported() const;
    // A view of this source with every grey value complemented.
    virtual Ref<LuminanceSource> invert();
    virtual Ref<LuminanceSource> rotateCounterClockwise();

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getOption() const { return option_; }

protected:
    int width_;
    int height_;
    int option_;
};

}  // namespace bcode
