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
    // Copies width x height bytes from `source`, which must hold that many.
    ByteMatrix(int width, int height, ArrayRef<char> source);

    // Allocates width x height bytes (not cleared). Sizes below 1 are refused
    // with a diagnostic and leave the matrix empty (0 x 0, no storage).
    void init(int width, int height);

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    unsigned char* getData() { return data_.get(); }

    // First byte of row y, or null with "Requested row is outside the image."
    unsigned char* getByteRow(int y, ErrorHandler& err);

private:
    std::unique_ptr<unsigned char[]> data_;
    int width_;
    int height_;
    std::vector<int> rowOffsets_;
};

}  // namespace bcode
