#include "barcode/core/common/UnicomBlock.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {
namespace {

// Neighbour offsets (column, row), four-connectivity, in this order.
constexpr int OFFSETS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// A pixel's entry while a fill has it queued: this bit, with the index of the
// next queued pixel (or kQueueEnd for the last one) in the others.
constexpr uint32_t kQueued = 0x80000000u;
constexpr uint32_t kQueueEnd = 0x7fffffffu;
// Pixel indices must stay below kQueueEnd, and so must region numbers.
constexpr size_t kMaxLabelledPixels = kQueueEnd;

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
    slots_.reset(static_cast<uint32_t*>(std::calloc(count > 0 ? count : 1, sizeof(uint32_t))));
    if (!slots_) {
        throw std::bad_alloc();
    }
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

const UnicomBlock::Region& UnicomBlock::regionOf(int row, int column) {
    const size_t index = static_cast<size_t>(row) * rowLength_ + column;
    if (slots_[index] == 0) {
        floodFill(row, column);
    }
    return regions_[slots_[index] - 1];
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

    // Breadth first, the queue threaded through the pixels' own entries.
    const size_t first = static_cast<size_t>(row) * rowLength_ + column;
    slots_[first] = kQueued | kQueueEnd;
    size_t tail = first;
    size_t count = 0;
    int minRow = row;
    int maxRow = row;
    int minColumn = column;
    int maxColumn = column;
    for (size_t current = first;;) {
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
            slots_[tail] = kQueued | static_cast<uint32_t>(next);
            slots_[next] = kQueued | kQueueEnd;
            tail = next;
        }
        const uint32_t link = slots_[current] & ~kQueued;
        if (link == kQueueEnd) {
            break;
        }
        current = link;
    }

    // The size keeps its extra one (see getBlockSize).
    regions_.push_back(Region{labelCounter_, static_cast<uint16_t>(std::min<size_t>(count + 1, 65535)), minRow,
                              minColumn, maxRow, maxColumn});
    const uint32_t number = static_cast<uint32_t>(regions_.size());
    for (size_t current = first;;) {
        const uint32_t link = slots_[current] & ~kQueued;
        slots_[current] = number;
        if (link == kQueueEnd) {
            break;
        }
        current = link;
    }
}

}  // namespace bcode
