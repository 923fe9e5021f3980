#pragma once

#include "barcode/core/common/LuminanceSource.h"

namespace bcode {

// A source whose grey values are the complements (255 - g) of another's, so
// that light symbols on a dark ground binarize like dark ones on a light one.
class InvertedLuminanceSource : public LuminanceSource {
public:
    explicit InvertedLuminanceSource(Ref<LuminanceSource> delegate);

    ArrayRef<char> getRow(int y, ArrayRef<char> row, ErrorHandler& err) override;
    ArrayRef<char> getMatrix() override;
    Ref<ByteMatrix> getByteMatrix() override;
    bool isCropSupported() const override;
    // Empty when the delegate gives no cropped or rotated source.
    Ref<LuminanceSource> crop(int left, int top, int width, int height) override;
    bool isRotateSupported() const override;
    // Inverting twice gives back the delegate itself.
    Ref<LuminanceSource> invert() override;
    Ref<LuminanceSource> rotateCounterClockwise() override;

private:
    Ref<LuminanceSource> delegate_;
};

}  // namespace bcode
