#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitArray.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Binary image, one byte per module (0 white, 1 black), row-major, with lazily
// built per-row caches of the runs of equal modules.
class BitMatrix : public Counted {
public:
    // Run lengths, starts and counts. 32 bits wide so that rows of any width,
    // 32,768 modules and more included, are described without overflow.
    using RunValue = int32_t;

    BitMatrix(int dimension, ErrorHandler& err);
    BitMatrix(int width, int height, ErrorHandler& err);
    // Copies width x height module bytes; any non-zero byte becomes 1.
    BitMatrix(int width, int height, const unsigned char* data, ErrorHandler& err);

    // (Re)shapes the matrix to width x height white modules and drops the run
    // caches. Sizes below 1, or too large to address, are refused and leave
    // the matrix without storage.
    void init(int width, int height, ErrorHandler& err);

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

    // Module access is unchecked: callers keep 0 <= x < width, 0 <= y < height.
    bool get(int x, int y) const { return bits_[rowOffsets_[y] + x] != 0; }
    void set(int x, int y) { bits_[rowOffsets_[y] + x] = 1; }
    void flip(int x, int y) { bits_[rowOffsets_[y] + x] ^= 1; }
    void flipAll();

    void setRegion(int left, int top, int width, int height, ErrorHandler& err);
    void flipRegion(int left, int top, int width, int height, ErrorHandler& err);

    // Copies row y into `row` and returns it; an empty row or one shorter than
    // the width is replaced by a new row of `width` modules.
    Ref<BitArray> getRow(int y, Ref<BitArray> row);
    unsigned char* getRowPointer(int y) const { return bits_.data() + static_cast<size_t>(y) * rowSize_; }

    // Becomes a copy of `other` (size and modules).
    void copyOf(Ref<BitMatrix> other, ErrorHandler& err);

    // Run caches, allocated by initRunCaches() (or by the first query). A row's
    // runs are computed on the first query for that row and describe the row as
    // it was then: finish writing the matrix before asking for runs.
    void initRunCaches();
    RunValue getRunCount(int y);
    RunValue* getRunLengths(int y);
    RunValue* getRunStarts(int y);
    bool rowStartsWhite(int y) const { return bits_[rowOffsets_[y]] == 0; }

private:
    void ensureRowRuns(int y);
    void buildRowRuns(int y);
    bool checkRegion(int left, int top, int width, int height, ErrorHandler& err) const;

    int width_;
    int height_;
    int rowSize_;
    // Left uninitialised when allocated: a row's entries are written by its
    // first query before anything reads them, and most of a row's entries are
    // never used, so clearing them would only cost time.
    std::unique_ptr<RunValue[]> runLengths_;
    std::unique_ptr<RunValue[]> runStarts_;
    std::vector<uint8_t> rowDone_;
    std::vector<RunValue> runCount_;
    ArrayRef<unsigned char> bits_;
    ArrayRef<int> rowOffsets_;
    bool runCachesAllocated_;
};

}  // namespace bcode
