#include "barcode/core/common/UnicomBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {
namespace {

// Region numbers are held in 32 bits; keep them well inside that.
constexpr size_t kMaxLabelledPixels = 0x7fffffffu;
// Sides up to this many pixels have every coordinate in 16 bits.
constexpr int kCompactSide = 65536;

// Sets `count` (at least 1) entries to `entry`. Most spans of a busy picture
// are a few pixels long: there plain stores, since in the sanitizer build a
// memset is a call into the run-time's checked memset, each a range check,
// and a fill makes millions of them.
inline void fillEntries(uint8_t* entries, uint8_t entry, int count) {
    switch (count) {
        case 4:
            entries[3] = entry;
            [[fallthrough]];
        case 3:
            entries[2] = entry;
            [[fallthrough]];
        case 2:
            entries[1] = entry;
            [[fallthrough]];
        case 1:
            entries[0] = entry;
            break;
        default:
            std::memset(entries, entry, static_cast<size_t>(count));
            break;
    }
}

}  // namespace

UnicomBlock::UnicomBlock(int rows, int rowLength)
    : rows_(std::max(rows, 0)),
      rowLength_(std::max(rowLength, 0)),
      labelCounter_(0),
      allocated_(false),
      wideRecords_(rows_ > kCompactSide || rowLength_ > kCompactSide) {}

void UnicomBlock::init() {
    if (allocated_) {
        return;
    }
    const size_t count = static_cast<size_t>(rows_) * static_cast<size_t>(rowLength_);
    if (count > kMaxLabelledPixels) {
        diagnostic("UnicomBlock: %d x %d pixels are more than the %zu the labelling can number; no region is labelled",
                   rowLength_, rows_, kMaxLabelledPixels);
        return;
    }
    allocateSlots();
    allocated_ = true;
}

void UnicomBlock::allocateSlots() {
    // calloc, not a zero-filled vector: a block this size comes as fresh
    // zero pages from the system, which take no memory until a fill writes
    // them, so a picture whose finders ask for few regions costs little.
    const size_t count = static_cast<size_t>(rows_) * static_cast<size_t>(rowLength_);
    slots_.reset(static_cast<uint8_t*>(std::calloc(count > 0 ? count : 1, sizeof(uint8_t))));
    if (!slots_) {
        throw std::bad_alloc();
    }
    tilesPerRow_ = (rowLength_ + kTileColumns - 1) / kTileColumns;
    const size_t tiles = static_cast<size_t>(tilesPerRow_) * static_cast<size_t>((rows_ + kTileRows - 1) / kTileRows);
    std::vector<TileRegions>(tiles).swap(tileRegions_);
    std::vector<std::unique_ptr<uint16_t[]>>(tiles).swap(wideTiles_);
    slotsWritten_ = false;
}

void UnicomBlock::reset(Ref<BitMatrix> matrix) {
    matrix_ = matrix;
    matrixRows_ = matrix_.empty() ? 0 : matrix_->getHeight();
    matrixColumns_ = matrix_.empty() ? 0 : matrix_->getWidth();
    if (allocated_ && slotsWritten_) {
        // Fresh zero pages again rather than clearing every entry in place.
        slots_.reset();
        allocateSlots();
    }
    std::unordered_map<uint32_t, CompactRegion>().swap(largeRegions_);
    std::vector<uint8_t>().swap(smallSizes_);
    lastSmallValid_ = false;
    for (std::unique_ptr<uint16_t[]>& wide : wideTiles_) {
        wide.reset();
    }
    compactCount_ = 0;
    std::deque<Region>().swap(wideRegions_);
    labelCounter_ = 0;
}

void UnicomBlock::widenTile(size_t tile, int row, int column) {
    // Every entry of the tile moves, whichever rows and columns it spans
    // inside the block.
    const int top = row & ~(kTileRows - 1);
    const int left = column & ~(kTileColumns - 1);
    const int bottom = std::min(top + kTileRows, rows_);
    const int right = std::min(left + kTileColumns, rowLength_);
    std::unique_ptr<uint16_t[]> wide(new uint16_t[static_cast<size_t>(kTileRows) * kTileColumns]());
    for (int y = top; y < bottom; ++y) {
        uint8_t* const line = slots_.get() + static_cast<size_t>(y) * rowLength_;
        for (int x = left; x < right; ++x) {
            if (line[x] != 0) {
                wide[placeInTile(y, x)] = line[x];
                line[x] = kWideEntry;
            }
        }
    }
    wideTiles_[tile] = std::move(wide);
}

int UnicomBlock::getBlockSize(int row, int column) {
    if (!usable(row, column)) {
        return 0;
    }
    const uint32_t number = regionOf(row, column);
    if (wideRecords_) {
        return wideRegion(number).size;
    }
    const uint8_t smallSize = smallSizes_[number];
    return smallSize != 0 ? smallSize : compactRecord(number, row, column).size;
}

int UnicomBlock::getBoundMin(int row, int column, int& minRow, int& minColumn) {
    if (!usable(row, column)) {
        return -1;
    }
    const uint32_t number = regionOf(row, column);
    if (wideRecords_) {
        minRow = wideRegion(number).minRow;
        minColumn = wideRegion(number).minColumn;
    } else {
        const CompactRegion record = compactRecord(number, row, column);
        minRow = record.minRow;
        minColumn = record.minColumn;
    }
    return 0;
}

int UnicomBlock::getBoundMax(int row, int column, int& maxRow, int& maxColumn) {
    if (!usable(row, column)) {
        return -1;
    }
    const uint32_t number = regionOf(row, column);
    if (wideRecords_) {
        maxRow = wideRegion(number).maxRow;
        maxColumn = wideRegion(number).maxColumn;
    } else {
        const CompactRegion record = compactRecord(number, row, column);
        maxRow = record.maxRow;
        maxColumn = record.maxColumn;
    }
    return 0;
}

const UnicomBlock::Region& UnicomBlock::wideRegion(uint32_t number) const { return wideRegions_[number]; }

UnicomBlock::CompactRegion UnicomBlock::compactRecord(uint32_t number, int row, int column) {
    if (lastSmallValid_ && lastSmallNumber_ == number) {
        return lastSmall_;
    }
    const auto found = largeRegions_.find(number);
    if (found != largeRegions_.end()) {
        return found->second;
    }
    lastSmall_ = measureSmallRegion(row, column);
    lastSmallNumber_ = number;
    lastSmallValid_ = true;
    return lastSmall_;
}

UnicomBlock::CompactRegion UnicomBlock::measureSmallRegion(int row, int column) const {
    // The region was filled before and has at most kSmallRegion pixels: walk
    // it again, keeping the pixels met in a list short enough to search. The
    // list is the block's own, and bounds are kept with if statements: a
    // local array, or a conditional or std::min between variables, would
    // give every call a checked stack frame in the sanitizer build.
    const BitMatrix& matrix = *matrix_;
    const int height = rows_ < matrixRows_ ? rows_ : matrixRows_;
    const int width = rowLength_ < matrixColumns_ ? rowLength_ : matrixColumns_;
    const bool colour = matrix.get(column, row);
    const BitMatrix::Word* const bits = matrix.rowWords(0);
    const size_t wordsPerRow = matrix.wordsPerRow();
    SmallPixel* const pixels = smallPixels_.get();
    size_t count = 0;
    pixels[count].row = row;
    pixels[count].column = column;
    ++count;
    int minRow = row;
    int maxRow = row;
    int minColumn = column;
    int maxColumn = column;
    for (size_t next = 0; next < count; ++next) {
        const int pixelRow = pixels[next].row;
        const int pixelColumn = pixels[next].column;
        if (pixelRow < minRow) {
            minRow = pixelRow;
        }
        if (pixelRow > maxRow) {
            maxRow = pixelRow;
        }
        if (pixelColumn < minColumn) {
            minColumn = pixelColumn;
        }
        if (pixelColumn > maxColumn) {
            maxColumn = pixelColumn;
        }
        // Up, down, left, right.
        for (int side = 0; side < 4; ++side) {
            const int neighbourRow = pixelRow + (side == 0 ? -1 : (side == 1 ? 1 : 0));
            const int neighbourColumn = pixelColumn + (side == 2 ? -1 : (side == 3 ? 1 : 0));
            if (neighbourRow < 0 || neighbourRow >= height || neighbourColumn < 0 || neighbourColumn >= width ||
                BitMatrix::moduleOf(bits + static_cast<size_t>(neighbourRow) * wordsPerRow, neighbourColumn) !=
                    colour) {
                continue;
            }
            bool met = false;
            for (size_t i = 0; i < count && !met; ++i) {
                met = pixels[i].row == neighbourRow && pixels[i].column == neighbourColumn;
            }
            if (!met && count < kSmallRegion) {
                pixels[count].row = neighbourRow;
                pixels[count].column = neighbourColumn;
                ++count;
            }
        }
    }
    // The size keeps its extra one (see getBlockSize).
    return CompactRegion{static_cast<uint16_t>(count + 1), static_cast<uint16_t>(minRow),
                         static_cast<uint16_t>(minColumn), static_cast<uint16_t>(maxRow),
                         static_cast<uint16_t>(maxColumn)};
}

void UnicomBlock::floodFill(int row, int column) {
    slotsWritten_ = true;
    labelCounter_ = static_cast<uint16_t>(labelCounter_ + 1);
    if (labelCounter_ == 0) {
        labelCounter_ = 1;
    }
    // Only pixels inside both the block and the matrix are labelled.
    const BitMatrix& matrix = *matrix_;
    const int height = rows_ < matrix.getHeight() ? rows_ : matrix.getHeight();
    const int width = rowLength_ < matrix.getWidth() ? rowLength_ : matrix.getWidth();
    const BitMatrix::Word colour = matrix.get(column, row) ? 1u : 0u;
    const uint32_t number = static_cast<uint32_t>(regionCount());
    uint8_t* const slots = slots_.get();
    // The members the loop reads, taken once: in the sanitizer build each
    // member read through `this` (and each matrix call) costs a dynamic type
    // check, several per span.
    const size_t rowLength = static_cast<size_t>(rowLength_);
    const size_t tilesPerRow = static_cast<size_t>(tilesPerRow_);
    TileRegions* const tileRegions = tileRegions_.data();
    std::unique_ptr<uint16_t[]>* const wideTiles = wideTiles_.data();
    const BitMatrix::Word* const bits = matrix.rowWords(0);
    const size_t wordsPerRow = matrix.wordsPerRow();

    // Span by span: a span is a run of the row's pixels of the colour, grown
    // both ways from a pixel not yet labelled and labelled whole; the rows
    // above and below it are then searched over its columns for more. The
    // region, its size and its bounds do not depend on the order, only the
    // cost: a span takes a few steps where a pixel-by-pixel walk took four
    // neighbour looks a pixel. A pixel of the colour next to one of this
    // region is of this region, so "not yet labelled" only ever means "not
    // by this fill". The loop makes no call and takes no local's address:
    // labelling is most of a busy picture's reading, also in the sanitizer
    // build.
    size_t count = 0;
    int minRow = row;
    int maxRow = row;
    int minColumn = column;
    int maxColumn = column;
    size_t pending = 0;
    // size() and data() rather than empty() and back(): those make iterator
    // temporaries, which the sanitizer build keeps in a checked frame.
    if (spans_.size() == 0) {
        spans_.resize(64);
    }
    Span* spans = spans_.data();
    size_t spanCapacity = spans_.size();
    // The seed has no parent row; every other span's range is labelled in
    // the row it came from (row - down), so that row is searched again only
    // where a span found here reaches past that range.
    putSpan(spans[pending++], row, column, column, 0);
    while (pending > 0) {
        const Span span = spans[--pending];
        const BitMatrix::Word* const words = bits + static_cast<size_t>(span.row) * wordsPerRow;
        uint8_t* const line = slots + static_cast<size_t>(span.row) * rowLength;
        // Run by run over the span's columns, each run's ends found a word
        // at a time. A run of the colour is labelled whole or not at all:
        // a fill labels whole runs, and one run never holds two regions.
        for (int x = BitMatrix::runEnd(words, span.left, span.right + 1, colour ^ 1u); x <= span.right;
             x = BitMatrix::runEnd(words, x, span.right + 1, colour ^ 1u)) {
            if (line[x] != 0) {
                x = BitMatrix::runEnd(words, x, width, colour);
                continue;
            }
            const int left = BitMatrix::runStart(words, x, colour);
            const int right = BitMatrix::runEnd(words, x, width, colour) - 1;
            // Each tile the span crosses lists the region once.
            for (int from = left; from <= right;) {
                const int tileEnd = (from / kTileColumns + 1) * kTileColumns - 1;
                const int to = right < tileEnd ? right : tileEnd;
                const size_t tile =
                    static_cast<size_t>(span.row >> kTileShift) * tilesPerRow + static_cast<size_t>(from >> kTileShift);
                TileRegions& table = tileRegions[tile];
                if (table.size == 0 || table.numbers[table.size - 1] != number) {
                    if (table.size == table.capacity) {
                        growTileRegions(table);
                    }
                    table.numbers[table.size++] = number;
                    if (table.size > kByteEntries && !wideTiles[tile]) {
                        widenTile(tile, span.row, from);
                    }
                }
                if (wideTiles[tile]) {
                    fillEntries(line + from, kWideEntry, to - from + 1);
                    uint16_t* const wide = wideTiles[tile].get() + placeInTile(span.row, from);
                    const uint16_t place = static_cast<uint16_t>(table.size);
                    for (int i = 0; i <= to - from; ++i) {
                        wide[i] = place;
                    }
                } else {
                    fillEntries(line + from, static_cast<uint8_t>(table.size), to - from + 1);
                }
                from = to + 1;
            }
            count += static_cast<size_t>(right - left + 1);
            // If statements, not a < b ? a : b: a conditional between two
            // variables is compiled as a choice of their addresses, which
            // puts them in a checked frame in the sanitizer build.
            if (span.row < minRow) {
                minRow = span.row;
            }
            if (span.row > maxRow) {
                maxRow = span.row;
            }
            if (left < minColumn) {
                minColumn = left;
            }
            if (right > maxColumn) {
                maxColumn = right;
            }
            if (pending + 3 > spanCapacity) {
                spans_.resize(spanCapacity * 2);
                spans = spans_.data();
                spanCapacity = spans_.size();
            }
            if (span.down == 0) {
                if (span.row > 0) {
                    putSpan(spans[pending++], span.row - 1, left, right, -1);
                }
                if (span.row + 1 < height) {
                    putSpan(spans[pending++], span.row + 1, left, right, 1);
                }
            } else {
                const int ahead = span.row + span.down;
                const int back = span.row - span.down;
                if (ahead >= 0 && ahead < height) {
                    putSpan(spans[pending++], ahead, left, right, span.down);
                }
                if (left < span.left) {
                    putSpan(spans[pending++], back, left, span.left - 1, -span.down);
                }
                if (right > span.right) {
                    putSpan(spans[pending++], back, span.right + 1, right, -span.down);
                }
            }
            x = right + 1;
        }
    }

    keepRecord(number, count, minRow, minColumn, maxRow, maxColumn);
}

void UnicomBlock::keepRecord(uint32_t number, size_t count, int minRow, int minColumn, int maxRow, int maxColumn) {
    if (wideRecords_ || count > kSmallRegion) {
        keepFullRecord(number, count, minRow, minColumn, maxRow, maxColumn);
        return;
    }
    // Most regions are small, and this runs once a fill: no call and no
    // temporary whose address a push_back would take (in the sanitizer
    // build that gives every fill a checked stack frame).
    if (compactCount_ >= smallSizes_.size()) {
        growSmallSizes();
    }
    // The size keeps its extra one (see getBlockSize).
    smallSizes_.data()[compactCount_] = static_cast<uint8_t>(count + 1);
    ++compactCount_;
}

void UnicomBlock::growSmallSizes() { smallSizes_.resize(smallSizes_.size() < 4096 ? 4096 : smallSizes_.size() * 2); }

void UnicomBlock::keepFullRecord(uint32_t number, size_t count, int minRow, int minColumn, int maxRow, int maxColumn) {
    // The size keeps its extra one (see getBlockSize).
    const uint16_t size = static_cast<uint16_t>(count + 1 < 65535 ? count + 1 : 65535);
    if (wideRecords_) {
        wideRegions_.push_back(Region{labelCounter_, size, minRow, minColumn, maxRow, maxColumn});
        return;
    }
    largeRegions_.emplace(number, CompactRegion{size, static_cast<uint16_t>(minRow), static_cast<uint16_t>(minColumn),
                                                static_cast<uint16_t>(maxRow), static_cast<uint16_t>(maxColumn)});
    // A large region's size comes from its record.
    if (compactCount_ >= smallSizes_.size()) {
        growSmallSizes();
    }
    smallSizes_.data()[compactCount_] = 0;
    ++compactCount_;
}

void UnicomBlock::growTileRegions(TileRegions& table) {
    // A tile of a busy picture meets about a hundred regions: grown one
    // doubling at a time from one entry, every tile's list took eight
    // allocations, each costly in the sanitizer build.
    const uint32_t capacity = table.capacity == 0 ? kTileRegionsReserved : 2 * table.capacity;
    std::unique_ptr<uint32_t[]> numbers(new uint32_t[capacity]);
    if (table.size > 0) {
        std::memcpy(numbers.get(), table.numbers.get(), table.size * sizeof(uint32_t));
    }
    table.numbers = std::move(numbers);
    table.capacity = capacity;
}

}  // namespace bcode
