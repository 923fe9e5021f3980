#pragma once

#include <memory>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"

namespace bcode {

// Plain grid of grey bytes (0 darkest, 255 lightest), row-major.
class ByteMatrix : public Counted {
public:
    // Square matrix; the bytes are left for the creator to write.
    explicit ByteMatrix(int dimension);
    // The width x height bytes of `source`. A source that holds them all is
    // shared, not copied: a luminance source hands its image to the
    // binarizers and finders this way without a second copy of the picture,
    // and none of them writes it. A shorter source is copied, the rest
    // cleared.
    ByteMatrix(int width, int height, ArrayRef<char> source);

    // Allocates width x height bytes (not cleared). Sizes below 1 are refused
    // with a diagnostic and leave the matrix empty (0 x 0, no storage).
    void init(int width, int height);

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    unsigned char* getData() { return data_; }

    // First byte of row y, or null with "Requested row is outside the image."
    unsigned char* getByteRow(int y, ErrorHandler& err);

private:
    // Sizes and row table, for storage already in place.
    void setShape(int width, int height);

    // data_ points into owned_, or into shared_ for a matrix over a source.
    std::unique_ptr<unsigned char[]> owned_;
    ArrayRef<char> shared_;
    unsigned char* data_;
    int width_;
    int height_;
    std::vector<int> rowOffsets_;
};

}  // namespace bcode
