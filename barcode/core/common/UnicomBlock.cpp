#include "barcode/core/common/UnicomBlock.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {
namespace {

// Neighbour offsets (column, row), four-connectivity, in this order.
constexpr int OFFSETS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Pixel indices are held in 32 bits while a fill runs; keep them, and the
// region numbers, well inside that.
constexpr size_t kMaxLabelledPixels = 0x7fffffffu;

}  // namespace

UnicomBlock::UnicomBlock(int rows, int rowLength)
    : rows_(std::max(rows, 0)), rowLength_(std::max(rowLength, 0)), labelCounter_(0), allocated_(false) {}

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
    slots_.reset(static_cast<uint16_t*>(std::calloc(count > 0 ? count : 1, sizeof(uint16_t))));
    if (!slots_) {
        throw std::bad_alloc();
    }
    tilesPerRow_ = (rowLength_ + kTileColumns - 1) / kTileColumns;
    const size_t tiles = static_cast<size_t>(tilesPerRow_) * static_cast<size_t>((rows_ + kTileRows - 1) / kTileRows);
    std::vector<std::vector<uint32_t>>(tiles).swap(tileRegions_);
    slotsWritten_ = false;
}

void UnicomBlock::reset(Ref<BitMatrix> matrix) {
    matrix_ = matrix;
    if (allocated_ && slotsWritten_) {
        // Fresh zero pages again rather than clearing every entry in place.
        slots_.reset();
        allocateSlots();
    }
    std::vector<Region>().swap(regions_);
    labelCounter_ = 0;
}

bool UnicomBlock::usable(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= rowLength_) {
        return false;
    }
    return allocated_ && !matrix_.empty() && row < matrix_->getHeight() && column < matrix_->getWidth();
}

void UnicomBlock::FillQueue::push(uint32_t pixel) {
    if (count == ring.size()) {
        // Full: grow and lay the queue out from the start again.
        std::vector<uint32_t> grown(std::max<size_t>(64, ring.size() * 2));
        for (size_t i = 0; i < count; ++i) {
            grown[i] = ring[(head + i) % ring.size()];
        }
        ring.swap(grown);
        head = 0;
    }
    ring[(head + count) % ring.size()] = pixel;
    ++count;
}

uint32_t UnicomBlock::FillQueue::pop() {
    const uint32_t pixel = ring[head];
    head = (head + 1) % ring.size();
    --count;
    return pixel;
}

size_t UnicomBlock::tileOf(int row, int column) const {
    return static_cast<size_t>(row / kTileRows) * static_cast<size_t>(tilesPerRow_) +
           static_cast<size_t>(column / kTileColumns);
}

const UnicomBlock::Region& UnicomBlock::regionOf(int row, int column) {
    const size_t index = static_cast<size_t>(row) * rowLength_ + column;
    if (slots_[index] == 0) {
        floodFill(row, column);
    }
    return regions_[tileRegions_[tileOf(row, column)][slots_[index] - 1]];
}

int UnicomBlock::getBlockId(int row, int column) { return usable(row, column) ? regionOf(row, column).label : 0; }

int UnicomBlock::getBlockSize(int row, int column) { return usable(row, column) ? regionOf(row, column).size : 0; }

int UnicomBlock::getBoundMin(int row, int column, int& minRow, int& minColumn) {
    if (!usable(row, column)) {
        return -1;
    }
    const Region& region = regionOf(row, column);
    minRow = region.minRow;
    minColumn = region.minColumn;
    return 0;
}

int UnicomBlock::getBoundMax(int row, int column, int& maxRow, int& maxColumn) {
    if (!usable(row, column)) {
        return -1;
    }
    const Region& region = regionOf(row, column);
    maxRow = region.maxRow;
    maxColumn = region.maxColumn;
    return 0;
}

void UnicomBlock::floodFill(int row, int column) {
    slotsWritten_ = true;
    labelCounter_ = static_cast<uint16_t>(labelCounter_ + 1);
    if (labelCounter_ == 0) {
        labelCounter_ = 1;
    }
    // Only pixels inside both the block and the matrix are labelled.
    const int height = std::min(rows_, matrix_->getHeight());
    const int width = std::min(rowLength_, matrix_->getWidth());
    const bool colour = matrix_->get(column, row);

    // Breadth first. A pixel gets its entry when it is queued, so it is
    // queued once; the queue holds the fill's front, not the region.
    const uint32_t number = static_cast<uint32_t>(regions_.size());
    auto mark = [&](int markRow, int markColumn) {
        std::vector<uint32_t>& table = tileRegions_[tileOf(markRow, markColumn)];
        if (table.empty() || table.back() != number) {
            table.push_back(number);
        }
        slots_[static_cast<size_t>(markRow) * rowLength_ + markColumn] = static_cast<uint16_t>(table.size());
    };
    FillQueue& queue = queue_;
    queue.clear();
    mark(row, column);
    queue.push(static_cast<uint32_t>(static_cast<size_t>(row) * rowLength_ + column));
    size_t count = 0;
    int minRow = row;
    int maxRow = row;
    int minColumn = column;
    int maxColumn = column;
    while (!queue.empty()) {
        const size_t current = queue.pop();
        ++count;
        const int currentRow = static_cast<int>(current / rowLength_);
        const int currentColumn = static_cast<int>(current % rowLength_);
        minRow = std::min(minRow, currentRow);
        maxRow = std::max(maxRow, currentRow);
        minColumn = std::min(minColumn, currentColumn);
        maxColumn = std::max(maxColumn, currentColumn);
        for (const auto& offset : OFFSETS) {
            const int nextColumn = currentColumn + offset[0];
            const int nextRow = currentRow + offset[1];
            if (nextColumn < 0 || nextColumn >= width || nextRow < 0 || nextRow >= height) {
                continue;
            }
            const size_t next = static_cast<size_t>(nextRow) * rowLength_ + nextColumn;
            if (slots_[next] != 0 || matrix_->get(nextColumn, nextRow) != colour) {
                continue;
            }
            mark(nextRow, nextColumn);
            queue.push(static_cast<uint32_t>(next));
        }
    }

    // The size keeps its extra one (see getBlockSize).
    regions_.push_back(Region{labelCounter_, static_cast<uint16_t>(std::min<size_t>(count + 1, 65535)), minRow,
                              minColumn, maxRow, maxColumn});
}

}  // namespace bcode
