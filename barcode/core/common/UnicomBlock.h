#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Connected-component labelling of a black matrix, filled lazily: the first
// query on a pixel flood-fills its 4-connected region of equal colour and
// stores the region's label, size and bounding box for every pixel in it.
class UnicomBlock : public Counted {
public:
    UnicomBlock(int rows, int rowLength);

    // Allocates the per-pixel lists once (later calls do nothing).
    void init();
    // Attaches the matrix and forgets every label; the next queries label
    // afresh. The labels restart from 1.
    void reset(Ref<BitMatrix> matrix);

    // 16-bit label of the pixel's region; labels wrap from 65535 back to 1.
    // 0 for a position outside the image.
    int getBlockId(int row, int column);
    // Pixel count of the region plus one, capped at 65535; 0 outside. The
    // extra one is deliberate: the engine's callers compare with thresholds
    // set against this value, so it stays as it is.
    int getBlockSize(int row, int column);
    // 0 with the region's smallest (largest) row and column; -1 outside, the
    // outputs untouched.
    int getBoundMin(int row, int column, int& minRow, int& minColumn);
    int getBoundMax(int row, int column, int& maxRow, int& maxColumn);

    // Labels the region of the pixel (which must lie inside).
    void floodFill(int row, int column);

    int getRows() const { return rows_; }
    int getRowLength() const { return rowLength_; }

private:
    // Inside the block and the attached matrix, with the lists allocated. A
    // query before init() and reset() therefore answers as for outside.
    bool usable(int row, int column) const;
    void ensureLabelled(int row, int column);

    int rows_;
    int rowLength_;
    uint16_t labelCounter_;
    bool allocated_;
    std::vector<uint16_t> labels_;
    std::vector<uint16_t> sizes_;
    // Bounds and queue entries are kept as (row, column) pairs of 32-bit
    // values, so that images of any size label correctly.
    struct Position {
        int32_t row;
        int32_t column;
    };
    std::vector<Position> lowerBounds_;
    std::vector<Position> upperBounds_;
    std::vector<Position> queue_;
    Ref<BitMatrix> matrix_;
};

}  // namespace bcode
