#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Connected-component labelling of a black matrix, filled lazily: the first
// query on a pixel flood-fills its 4-connected region of equal colour and
// records the region's label, size and bounding box once, for the region.
//
// Per pixel it keeps one 32-bit entry, the number of its region's record (a
// picture of 8000 x 8000 pixels takes 256 MB, where one record per pixel took
// seven times that); only the regions asked for get a record. A picture of
// more pixels than the entry can number gets no labelling: init() reports it
// to the diagnostic sink and every query answers as for a pixel outside.
class UnicomBlock : public Counted {
public:
    UnicomBlock(int rows, int rowLength);

    // Allocates the per-pixel list once (later calls do nothing).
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

    int getRows() const { return rows_; }
    int getRowLength() const { return rowLength_; }

private:
    struct Region {
        uint16_t label;
        uint16_t size;
        int32_t minRow;
        int32_t minColumn;
        int32_t maxRow;
        int32_t maxColumn;
    };

    // Inside the block and the attached matrix, with the list allocated. A
    // query before init() and reset() therefore answers as for outside.
    bool usable(int row, int column) const;
    // The record of the pixel's region (which must be usable), labelling the
    // region first when it is not yet.
    const Region& regionOf(int row, int column);
    // Labels the region of an unlabelled usable pixel.
    void floodFill(int row, int column);

    int rows_;
    int rowLength_;
    uint16_t labelCounter_;
    bool allocated_;
    // Per pixel: 0 before its region is labelled, else 1 + the index of its
    // record in regions_. While a fill runs, each pixel it has queued holds
    // the queued mark plus the index of the next queued pixel instead, so the
    // queue needs no memory of its own.
    struct FreeSlots {
        void operator()(uint32_t* slots) const { std::free(slots); }
    };
    void allocateSlots();
    std::unique_ptr<uint32_t[], FreeSlots> slots_;
    // Set by the first fill after the slots were allocated.
    bool slotsWritten_ = false;
    std::vector<Region> regions_;
    Ref<BitMatrix> matrix_;
};

}  // namespace bcode
