#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Connected-component labelling of a black matrix, filled lazily: the first
// query on a pixel flood-fills its 4-connected region of equal colour and
// numbers the region once; its label follows from that number.
//
// Per pixel it keeps one byte, which with the short list of regions of the pixel's tile
// names its region (a picture of 8000 x 8000 pixels takes 64 MB, and only as far as fills
// have written it: the entries come as fresh zero pages). A tile's list takes 64 entries
// (256 bytes) at the tile's first region, doubled when full: some 16 MB more for that
// picture. A tile met by more regions than a byte can number keeps 16-bit entries of its
// own besides. Only large regions keep their size and bounds; a small one is walked again
// when asked. A picture of more pixels than a region number can count gets no labelling:
// init() reports it to the diagnostic sink and every query answers as for a pixel outside.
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
    // The number of the pixel's region (which must be usable), labelling the
    // region first when it is not yet.
    uint32_t regionOf(int row, int column);
    // Labels the region of an unlabelled usable pixel.
    void floodFill(int row, int column);
    // Keeps a filled region's record (a large one's only, where records are
    // compact). Out of the fill, whose frame then holds no address-taken
    // local: in the sanitizer build such a frame is set up on every fill.
    void keepRecord(uint32_t number, size_t count, int minRow, int minColumn, int maxRow, int maxColumn);
    // A large region's record, or any region's where records are wide.
    void keepFullRecord(uint32_t number, size_t count, int minRow, int minColumn, int maxRow, int maxColumn);
    void growSmallSizes();

    int rows_;
    int rowLength_;
    uint16_t labelCounter_;
    bool allocated_;
    // Per pixel, 0 before its region is labelled, else 1 + the place of its
    // region's number in the list of its tile's regions. A tile of
    // kTileRows x kTileColumns = 1,024 pixels meets a few dozen regions even
    // in noise, so a byte numbers them; a tile that meets more than
    // kByteEntries regions (a fine checkerboard) is widened: its entries move
    // to a 16-bit array of the tile's own and its bytes all read kWideEntry,
    // which still tells a fill that the pixel is labelled.
    static constexpr int kTileShift = 5;
    static constexpr int kTileRows = 1 << kTileShift;
    static constexpr int kTileColumns = 1 << kTileShift;
    static constexpr uint8_t kWideEntry = 255;
    static constexpr size_t kByteEntries = kWideEntry - 1;
    // Room a tile's list of regions gets at its first region.
    static constexpr uint32_t kTileRegionsReserved = 2 * kTileColumns;
    size_t tileOf(int row, int column) const {
        return static_cast<size_t>(row >> kTileShift) * static_cast<size_t>(tilesPerRow_) +
               static_cast<size_t>(column >> kTileShift);
    }
    static size_t placeInTile(int row, int column) {
        return static_cast<size_t>(row & (kTileRows - 1)) * kTileColumns +
               static_cast<size_t>(column & (kTileColumns - 1));
    }
    // Moves a tile's byte entries to its own 16-bit array.
    void widenTile(size_t tile, int row, int column);
    struct FreeSlots {
        void operator()(uint8_t* slots) const { std::free(slots); }
    };
    void allocateSlots();
    std::unique_ptr<uint8_t[], FreeSlots> slots_;
    std::vector<std::unique_ptr<uint16_t[]>> wideTiles_;
    int tilesPerRow_ = 0;
    // The numbers of the regions met in a tile, in the order met. A plain
    // array, not a vector: the fill appends to it with plain stores, where a
    // push_back takes the number by reference, which in the sanitizer build
    // gives every call a checked stack frame.
    struct TileRegions {
        std::unique_ptr<uint32_t[]> numbers;
        uint32_t size = 0;
        uint32_t capacity = 0;
    };
    // Out of line: the fill calls it only when a tile's list is full (at the tile's first region too).
    static void growTileRegions(TileRegions& table);
    std::vector<TileRegions> tileRegions_;
    // The fills' pending spans (a stack, its size the fill's own), kept from
    // fill to fill: a fill's front, which stays short beside the regions it
    // walks.
    // Columns left to right of a row to search, coming from the row
    // `row - down` (down 1 or -1; 0 for a fill's first span).
    struct Span {
        int row;
        int left;
        int right;
        int down;
    };
    std::vector<Span> spans_;
    // Field by field: assigning a braced Span makes a temporary whose
    // address the copy takes, and the sanitizer build then sets up a checked
    // stack frame on every fill.
    static void putSpan(Span& slot, int row, int left, int right, int down) {
        slot.row = row;
        slot.left = left;
        slot.right = right;
        slot.down = down;
    }
    // Set by the first fill after the slots were allocated.
    bool slotsWritten_ = false;
    // Where both sides fit 16 bits, only regions of more than kSmallRegion
    // pixels keep a record (a busy picture of 8000 x 8000 pixels has millions
    // of regions, nearly all of a few pixels); a small region's size and
    // bounds are measured again when asked for, a walk over a few pixels.
    // Labels are handed out in fill order, so a region's number gives its
    // label. Wider pictures keep the full record of every region.
    struct CompactRegion {
        uint16_t size;
        uint16_t minRow;
        uint16_t minColumn;
        uint16_t maxRow;
        uint16_t maxColumn;
    };
    static constexpr size_t kSmallRegion = 64;
    static_assert(kSmallRegion + 1 <= UINT8_MAX, "a small region's size must fit smallSizes_");
    // The record of region `number`, whose pixel (row, column) is.
    CompactRegion compactRecord(uint32_t number, int row, int column);
    CompactRegion measureSmallRegion(int row, int column) const;
    // The pixels a small region's walk has met, kept from walk to walk.
    struct SmallPixel {
        int row;
        int column;
    };
    std::unique_ptr<SmallPixel[]> smallPixels_{new SmallPixel[kSmallRegion]};
    // Per region number (below compactCount_; the vector grows ahead), a
    // small region's size as getBlockSize() gives it (at most
    // kSmallRegion + 1), 0 for a large one: a byte a region, so that sizes,
    // which the finders ask for far more often than bounds, need no walk.
    std::vector<uint8_t> smallSizes_;
    bool wideRecords_;
    std::unordered_map<uint32_t, CompactRegion> largeRegions_;
    size_t compactCount_ = 0;
    // The last small region measured: the callers ask for its size and both
    // bounds in turn.
    uint32_t lastSmallNumber_ = 0;
    bool lastSmallValid_ = false;
    CompactRegion lastSmall_{};
    std::deque<Region> wideRegions_;
    // Out of the queries' line: a deque lookup makes a temporary iterator,
    // which in the sanitizer build gives every query a checked stack frame.
    const Region& wideRegion(uint32_t number) const;
    static int labelOf(uint32_t number) { return static_cast<int>(number % 65535u) + 1; }
    size_t regionCount() const { return wideRecords_ ? wideRegions_.size() : compactCount_; }
    Ref<BitMatrix> matrix_;
    // The matrix's size, taken at reset(): every query checks it, and asking
    // the matrix each time costs the sanitizer build a dynamic type check.
    int matrixRows_ = 0;
    int matrixColumns_ = 0;
};

// In the header: the finders ask for the label of nearly every run of every
// row, and a region is filled only at its first query; the others are a few
// loads, which the caller's loop then makes without three calls.
inline bool UnicomBlock::usable(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= rowLength_) {
        return false;
    }
    return allocated_ && row < matrixRows_ && column < matrixColumns_;
}

inline uint32_t UnicomBlock::regionOf(int row, int column) {
    const size_t index = static_cast<size_t>(row) * rowLength_ + column;
    if (slots_[index] == 0) {
        floodFill(row, column);
    }
    const size_t tile = tileOf(row, column);
    const uint8_t entry = slots_[index];
    const size_t place = entry == kWideEntry ? wideTiles_[tile][placeInTile(row, column)] : entry;
    return tileRegions_[tile].numbers[place - 1];
}

inline int UnicomBlock::getBlockId(int row, int column) {
    if (!usable(row, column)) {
        return 0;
    }
    const uint32_t number = regionOf(row, column);
    return wideRecords_ ? wideRegion(number).label : labelOf(number);
}

}  // namespace bcode
