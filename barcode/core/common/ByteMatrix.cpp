#include "barcode/core/common/ByteMatrix.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {

ByteMatrix::ByteMatrix(int dimension) : width_(0), height_(0) { init(dimension, dimension); }

ByteMatrix::ByteMatrix(int width, int height, ArrayRef<char> source) : width_(0), height_(0) {
    init(width, height);
    if (!data_) {
        return;
    }
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // A short source copies what it has and the rest is cleared.
    const size_t available = static_cast<size_t>(source.size());
    const size_t copied = count < available ? count : available;
    if (copied > 0) {
        std::memcpy(data_.get(), source.data(), copied);
    }
    std::memset(data_.get() + copied, 0, count - copied);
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
    data_.reset(new unsigned char[static_cast<size_t>(width) * static_cast<size_t>(height)]);
    rowOffsets_.assign(static_cast<size_t>(height), 0);
    for (int y = 1; y < height; ++y) {
        rowOffsets_[y] = rowOffsets_[y - 1] + width;
    }
    width_ = width;
    height_ = height;
}

unsigned char* ByteMatrix::getByteRow(int y, ErrorHandler& err) {
    if (y < 0 || y >= height_) {
        err = IllegalArgumentErrorHandler("Requested row is outside the image.");
        return nullptr;
    }
    return data_.get() + rowOffsets_[y];
}

}  // namespace bcode
