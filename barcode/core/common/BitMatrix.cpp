#include "barcode/core/common/BitMatrix.h"

#include <climits>
#include <cstring>
#include <new>

namespace bcode {

BitMatrix::BitMatrix(int dimension, ErrorHandler& err) : BitMatrix(dimension, dimension, err) {}

BitMatrix::BitMatrix(int width, int height, ErrorHandler& err)
    : width_(0), height_(0), rowSize_(0), runCachesAllocated_(false) {
    init(width, height, err);
}

BitMatrix::BitMatrix(int width, int height, const unsigned char* data, ErrorHandler& err)
    : BitMatrix(width, height, err) {
    if (err.failed() || data == nullptr) {
        return;
    }
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    unsigned char* bytes = bits_.data();
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = data[i] != 0 ? 1 : 0;
    }
}

void BitMatrix::init(int width, int height, ErrorHandler& err) {
    if (width < 1 || height < 1) {
        err = IllegalArgumentErrorHandler("Both dimensions must be greater than 0");
        return;
    }
    // Module indexes are int: a matrix must stay addressable by them.
    if (static_cast<int64_t>(width) * height > INT_MAX) {
        err = IllegalArgumentErrorHandler("The matrix is too large");
        return;
    }
    ArrayRef<unsigned char> bits;
    ArrayRef<int> rowOffsets;
    try {
        bits = ArrayRef<unsigned char>(width * height);
        rowOffsets = ArrayRef<int>(height);
    } catch (const std::bad_alloc&) {
        err = IllegalArgumentErrorHandler("Not enough memory for the matrix");
        return;
    }
    for (int y = 1; y < height; ++y) {
        rowOffsets[y] = rowOffsets[y - 1] + width;
    }
    height_ = height;
    width_ = width;
    rowSize_ = width;
    bits_ = bits;
    rowOffsets_ = rowOffsets;
    runLengths_.reset();
    runStarts_.reset();
    rowDone_.clear();
    runCount_.clear();
    runCachesAllocated_ = false;
}

void BitMatrix::flipAll() {
    unsigned char* bytes = bits_.data();
    const int count = bits_.size();
    for (int i = 0; i < count; ++i) {
        bytes[i] ^= 1;
    }
}

bool BitMatrix::checkRegion(int left, int top, int width, int height, ErrorHandler& err) const {
    if (top < 0 || left < 0) {
        err = IllegalArgumentErrorHandler("Left and top must be nonnegative");
        return false;
    }
    if (height < 1 || width < 1) {
        err = IllegalArgumentErrorHandler("Height and width must be at least 1");
        return false;
    }
    if (static_cast<int64_t>(top) + height > height_ || static_cast<int64_t>(left) + width > width_) {
        err = IllegalArgumentErrorHandler("The region must fit inside the matrix");
        return false;
    }
    return true;
}

void BitMatrix::setRegion(int left, int top, int width, int height, ErrorHandler& err) {
    if (!checkRegion(left, top, width, height, err)) {
        return;
    }
    for (int y = top; y < top + height; ++y) {
        std::memset(bits_.data() + rowOffsets_[y] + left, 1, static_cast<size_t>(width));
    }
}

void BitMatrix::flipRegion(int left, int top, int width, int height, ErrorHandler& err) {
    if (!checkRegion(left, top, width, height, err)) {
        return;
    }
    for (int y = top; y < top + height; ++y) {
        unsigned char* row = bits_.data() + rowOffsets_[y] + left;
        for (int x = 0; x < width; ++x) {
            row[x] ^= 1;
        }
    }
}

Ref<BitArray> BitMatrix::getRow(int y, Ref<BitArray> row) {
    if (row.empty() || row->getSize() < width_) {
        row = new BitArray(width_);
    }
    std::memcpy(row->getBitArray(), getRowPointer(y), static_cast<size_t>(width_));
    return row;
}

void BitMatrix::copyOf(Ref<BitMatrix> other, ErrorHandler& err) {
    if (other.empty()) {
        err = IllegalArgumentErrorHandler("No matrix to copy");
        return;
    }
    // Keep the source bytes alive: `other` may be this very matrix, whose
    // storage init() is about to replace.
    ArrayRef<unsigned char> sourceBits = other->bits_;
    const int sourceRowSize = other->rowSize_;
    init(other->width_, other->height_, err);
    if (err.failed()) {
        return;
    }
    for (int y = 0; y < height_; ++y) {
        std::memcpy(bits_.data() + rowOffsets_[y],
                    sourceBits.data() + static_cast<size_t>(y) * sourceRowSize,
                    static_cast<size_t>(rowSize_));
    }
}

void BitMatrix::initRunCaches() {
    if (runCachesAllocated_) {
        return;
    }
    const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    runLengths_.reset(new RunValue[count]);
    runStarts_.reset(new RunValue[count]);
    runCount_.assign(static_cast<size_t>(height_), 0);
    rowDone_.assign(static_cast<size_t>(height_), 0);
    runCachesAllocated_ = true;
}

void BitMatrix::buildRowRuns(int y) {
    const unsigned char* row = getRowPointer(y);
    RunValue* lengths = runLengths_.get() + static_cast<size_t>(y) * width_;
    RunValue* starts = runStarts_.get() + static_cast<size_t>(y) * width_;
    lengths[0] = 0;
    starts[0] = 0;
    int j = 0;
    unsigned char ending = row[0] == 0 ? 1 : 0;
    for (int x = 0; x < width_; ++x) {
        if (row[x] == ending) {
            ++j;
            lengths[j] = 1;
            starts[j] = x;
            ending ^= 1;
        } else {
            ++lengths[j];
        }
    }
    runCount_[y] = j + 1;
    rowDone_[y] = 1;
}

void BitMatrix::ensureRowRuns(int y) {
    // Querying before initRunCaches() allocates the caches instead of reading
    // storage that does not exist yet.
    initRunCaches();
    if (!rowDone_[y]) {
        buildRowRuns(y);
    }
}

BitMatrix::RunValue BitMatrix::getRunCount(int y) {
    ensureRowRuns(y);
    return runCount_[y];
}

BitMatrix::RunValue* BitMatrix::getRunLengths(int y) {
    ensureRowRuns(y);
    return runLengths_.get() + static_cast<size_t>(y) * width_;
}

BitMatrix::RunValue* BitMatrix::getRunStarts(int y) {
    ensureRowRuns(y);
    return runStarts_.get() + static_cast<size_t>(y) * width_;
}

}  // namespace bcode
