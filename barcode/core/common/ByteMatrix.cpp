/*
 * Presents a block of bytes as rows, either directly over the caller's array or in a buffer of its
 * own. data_ points at whichever is in use, and rowOffsets_ locates each row in it.
 */
#include "barcode/core/common/ByteMatrix.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {

ByteMatrix::ByteMatrix(int dimension) : data_(nullptr), width_(0), height_(0) { init(dimension, dimension); }

ByteMatrix::ByteMatrix(int width, int height, ArrayRef<char> source) : data_(nullptr), width_(0), height_(0) {
    const size_t available = static_cast<size_t>(source.size());
    // A source with enough bytes is used in place, without a copy, so writes through the rows
    // change the source's bytes too. The 64-bit product keeps large sizes from overflowing the
    // test.
    if (width >= 1 && height >= 1 && static_cast<int64_t>(width) * height <= INT_MAX &&
        static_cast<size_t>(width) * static_cast<size_t>(height) <= available) {
        setShape(width, height);
        shared_ = source;
        data_ = reinterpret_cast<unsigned char*>(source.data());
        return;
    }
    init(width, height);
    // init returns nothing; a refused size shows only as data_ still being null.
    if (!data_) {
        return;
    }
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // A short source copies what it has and the rest is cleared.
    const size_t copied = count < available ? count : available;
    if (copied > 0) {
        std::memcpy(data_, source.data(), copied);
    }
    // A 10 x 10 matrix over 60 source bytes copies 60 and clears 40.
    std::memset(data_ + copied, 0, count - copied);
}

void ByteMatrix::init(int width, int height) {
    if (width < 1 || height < 1) {
        diagnostic("%s %d %s : Both dimensions must be greater than 0", __FILE__, __LINE__, "init");
        return;
    }
    if (static_cast<int64_t>(width) * height > INT_MAX) {
        diagnostic("%s %d %s : The matrix is too large", __FILE__, __LINE__, "init");
        return;
    }
    // Not cleared: the creator writes every byte.
    owned_.reset(new unsigned char[static_cast<size_t>(width) * static_cast<size_t>(height)]);
    shared_ = ArrayRef<char>();
    data_ = owned_.get();
    setShape(width, height);
}

void ByteMatrix::setShape(int width, int height) {
    rowOffsets_.assign(static_cast<size_t>(height), 0);
    for (int y = 1; y < height; ++y) {
        // The offsets fit in int because callers have already limited width x height to INT_MAX.
        rowOffsets_[y] = rowOffsets_[y - 1] + width;
    }
    width_ = width;
    height_ = height;
}

unsigned char* ByteMatrix::getByteRow(int y, ErrorHandler& err) {
    // With no storage height_ is 0, so every row is refused before data_ is used.
    if (y < 0 || y >= height_) {
        err = IllegalArgumentErrorHandler("Requested row is outside the image.");
        return nullptr;
    }
    return data_ + rowOffsets_[y];
}

}  // namespace bcode
