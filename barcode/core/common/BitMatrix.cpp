/*
 * Keeps a black-and-white image in packed words and derives from it byte rows and run tables. Each
 * constructor goes through init, which checks the size before it commits a new shape. Run queries
 * go through runRow, which picks a slot and calls buildRowRuns only when that slot holds another
 * row. Module writes do not touch the cached runs; init and copyOf drop them.
 */
#include "barcode/core/common/BitMatrix.h"

#include <climits>
#include <cstring>
#include <algorithm>
#include <new>

namespace bcode {

BitMatrix::BitMatrix(int dimension, ErrorHandler& err) : BitMatrix(dimension, dimension, err) {}

// The fields start at zero so that a size refused by init leaves a consistent 0 x 0 matrix, on
// which the row loops do nothing.
BitMatrix::BitMatrix(int width, int height, ErrorHandler& err)
    : width_(0), height_(0), rowWords_(0), runCachesAllocated_(false) {
    init(width, height, err);
}

BitMatrix::BitMatrix(int width, int height, const unsigned char* data, ErrorHandler& err)
    : BitMatrix(width, height, err) {
    if (err.failed() || data == nullptr) {
        return;
    }
    for (int y = 0; y < height_; ++y) {
        const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(width_);
        for (int x = 0; x < width_; ++x) {
            if (row[x] != 0) {
                set(x, y);
            }
        }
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
    // Rounds up to whole words: a width of 33 gives (33 + 31) / 32 = 2 words, the second holding
    // one used bit.
    const int rowWords = (width + kWordBits - 1) / kWordBits;
    // The storage is built in a local and swapped in at the end, so a failed allocation returns
    // before any member has changed.
    std::vector<Word> bits;
    try {
        bits.assign(static_cast<size_t>(rowWords) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        err = IllegalArgumentErrorHandler("Not enough memory for the matrix");
        return;
    }
    height_ = height;
    width_ = width;
    rowWords_ = rowWords;
    bits_.swap(bits);
    runRows_.clear();
    runCachesAllocated_ = false;
}

BitMatrix::Word BitMatrix::lastWordMask() const {
    // For width 40, used is 8 and the mask is 0xFF. A width that is a multiple of 32 gives 0 and
    // needs its own case, as the shift formula would yield an empty mask and wipe a full word.
    const int used = width_ & (kWordBits - 1);
    return used == 0 ? ~Word{0} : (Word{1} << used) - 1;
}

void BitMatrix::flipAll() {
    if (rowWords_ == 0) {
        return;
    }
    const Word last = lastWordMask();
    for (int y = 0; y < height_; ++y) {
        Word* row = bits_.data() + static_cast<size_t>(y) * rowWords_;
        for (int i = 0; i < rowWords_; ++i) {
            row[i] = ~row[i];
        }
        // The inversion also turned the padding bits past the width to 1; this puts them back to
        // 0.
        row[rowWords_ - 1] &= last;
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
    // The sums are made in 64 bits because a large height or width added to top or left could
    // overflow int and pass the test.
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
        for (int x = left; x < left + width; ++x) {
            set(x, y);
        }
    }
}

void BitMatrix::flipRegion(int left, int top, int width, int height, ErrorHandler& err) {
    if (!checkRegion(left, top, width, height, err)) {
        return;
    }
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            flip(x, y);
        }
    }
}

Ref<BitArray> BitMatrix::getRow(int y, Ref<BitArray> row) {
    // A longer row is reused as it is: only its first width_ bytes are written, and its
    // next-position tables stay stale until the caller rebuilds them.
    if (row.empty() || row->getSize() < width_) {
        row = new BitArray(width_);
    }
    unsigned char* out = row->getBitArray();
    const Word* words = bits_.data() + static_cast<size_t>(y) * rowWords_;
    for (int x = 0; x < width_; ++x) {
        // Column 35, for example, is bit 3 of word 1.
        out[x] = static_cast<unsigned char>((words[x >> 5] >> (x & (kWordBits - 1))) & 1u);
    }
    return row;
}

void BitMatrix::copyOf(Ref<BitMatrix> other, ErrorHandler& err) {
    if (other.empty()) {
        err = IllegalArgumentErrorHandler("No matrix to copy");
        return;
    }
    if (other.get() == this) {
        // Already a copy of itself; only the runs are dropped, as a re-shape
        // would drop them.
        runRows_.clear();
        runCachesAllocated_ = false;
        return;
    }
    if (width_ == other->width_ && height_ == other->height_ && bits_.size() == other->bits_.size()) {
        std::copy(other->bits_.begin(), other->bits_.end(), bits_.begin());
        runRows_.clear();
        runCachesAllocated_ = false;
        return;
    }
    // init also drops the cached runs, so this path needs no clearing of its own.
    init(other->width_, other->height_, err);
    if (err.failed()) {
        return;
    }
    bits_ = other->bits_;
}

void BitMatrix::initRunCaches() {
    if (runCachesAllocated_) {
        return;
    }
    // Fresh slots carry row -1, which matches no real row, so the first query of each slot builds
    // its runs.
    runRows_.assign(kRunRowSlots, RunRow());
    runCachesAllocated_ = true;
}

void BitMatrix::buildRowRuns(int y, RunRow& slot) {
    // A row has at most width_ runs, reached when the colours alternate, so one entry per module
    // is enough. Later rows that take this slot reuse the buffers.
    if (slot.lengths.size() != static_cast<size_t>(width_)) {
        slot.lengths.assign(static_cast<size_t>(width_), 0);
        slot.starts.assign(static_cast<size_t>(width_), 0);
    }
    const Word* words = bits_.data() + static_cast<size_t>(y) * rowWords_;
    RunValue* lengths = slot.lengths.data();
    RunValue* starts = slot.starts.data();
    // Run by run, each end found a word at a time; the run's start and the
    // width kept in locals rather than read back (checked reads in the
    // sanitizer build, twice a run on every row).
    const int width = width_;
    int j = 0;
    // The first run takes the colour of column 0 and the colours then alternate. Modules 1 1 0 0 0
    // 1 give lengths 2, 3, 1, starts 0, 2, 5 and a count of 3.
    Word colour = words[0] & 1u;
    int start = 0;
    starts[0] = 0;
    for (;;) {
        const int end = runEnd(words, start, width, colour);
        lengths[j] = end - start;
        // Leaving before the next start is stored matters for a fully alternating row, where that
        // entry would lie past the buffer.
        if (end >= width) {
            break;
        }
        ++j;
        starts[j] = end;
        start = end;
        colour ^= 1u;
    }
    slot.count = j + 1;
    slot.row = y;
}

size_t BitMatrix::runCacheBytes() const {
    size_t bytes = 0;
    for (const RunRow& slot : runRows_) {
        bytes += (slot.lengths.capacity() + slot.starts.capacity()) * sizeof(RunValue);
    }
    return bytes;
}

BitMatrix::RunRow& BitMatrix::runRow(int y) {
    // Querying before initRunCaches() allocates the caches instead of reading
    // storage that does not exist yet.
    initRunCaches();
    // Rows 3 and 11 share slot 3, so asking for one evicts the other, while eight consecutive rows
    // never collide. y must be a valid row number, as it is not checked here.
    RunRow& slot = runRows_[static_cast<size_t>(y) % kRunRowSlots];
    if (slot.row != y) {
        buildRowRuns(y, slot);
    }
    return slot;
}

BitMatrix::RunValue BitMatrix::getRunCount(int y) { return runRow(y).count; }

BitMatrix::RunValue* BitMatrix::getRunLengths(int y) { return runRow(y).lengths.data(); }

BitMatrix::RunValue* BitMatrix::getRunStarts(int y) { return runRow(y).starts.data(); }

}  // namespace bcode
