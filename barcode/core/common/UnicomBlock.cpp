#include "barcode/core/common/UnicomBlock.h"

#include <algorithm>

namespace bcode {
namespace {

// Neighbour offsets (column, row), four-connectivity, in this order.
constexpr int OFFSETS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

}  // namespace

UnicomBlock::UnicomBlock(int rows, int rowLength)
    : rows_(std::max(rows, 0)), rowLength_(std::max(rowLength, 0)), labelCounter_(0), allocated_(false) {}

void UnicomBlock::init() {
    if (allocated_) {
        return;
    }
    const size_t count = static_cast<size_t>(rows_) * static_cast<size_t>(rowLength_);
    labels_.assign(count, 0);
    sizes_.assign(count, 0);
    lowerBounds_.assign(count, Position{0, 0});
    upperBounds_.assign(count, Position{0, 0});
    queue_.assign(count, Position{0, 0});
    allocated_ = true;
}

void UnicomBlock::reset(Ref<BitMatrix> matrix) {
    matrix_ = matrix;
    std::fill(labels_.begin(), labels_.end(), 0);
    labelCounter_ = 0;
}

bool UnicomBlock::usable(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= rowLength_) {
        return false;
    }
    return allocated_ && !matrix_.empty() && row < matrix_->getHeight() && column < matrix_->getWidth();
}

void UnicomBlock::ensureLabelled(int row, int column) {
    if (labels_[static_cast<size_t>(row) * rowLength_ + column] == 0) {
        floodFill(row, column);
    }
}

int UnicomBlock::getBlockId(int row, int column) {
    if (!usable(row, column)) {
        return 0;
    }
    ensureLabelled(row, column);
    return labels_[static_cast<size_t>(row) * rowLength_ + column];
}

int UnicomBlock::getBlockSize(int row, int column) {
    if (!usable(row, column)) {
        return 0;
    }
    ensureLabelled(row, column);
    return sizes_[static_cast<size_t>(row) * rowLength_ + column];
}

int UnicomBlock::getBoundMin(int row, int column, int& minRow, int& minColumn) {
    if (!usable(row, column)) {
        return -1;
    }
    ensureLabelled(row, column);
    const Position& bound = lowerBounds_[static_cast<size_t>(row) * rowLength_ + column];
    minRow = bound.row;
    minColumn = bound.column;
    return 0;
}

int UnicomBlock::getBoundMax(int row, int column, int& maxRow, int& maxColumn) {
    if (!usable(row, column)) {
        return -1;
    }
    ensureLabelled(row, column);
    const Position& bound = upperBounds_[static_cast<size_t>(row) * rowLength_ + column];
    maxRow = bound.row;
    maxColumn = bound.column;
    return 0;
}

void UnicomBlock::floodFill(int row, int column) {
    if (!usable(row, column)) {
        return;
    }
    labelCounter_ = static_cast<uint16_t>(labelCounter_ + 1);
    if (labelCounter_ == 0) {
        labelCounter_ = 1;
    }
    const uint16_t label = labelCounter_;
    // Only pixels inside both the block and the matrix are labelled.
    const int height = std::min(rows_, matrix_->getHeight());
    const int width = std::min(rowLength_, matrix_->getWidth());
    const bool colour = matrix_->get(column, row);

    size_t head = 0;
    size_t tail = 0;
    labels_[static_cast<size_t>(row) * rowLength_ + column] = label;
    queue_[tail++] = Position{row, column};
    int minRow = row;
    int maxRow = row;
    int minColumn = column;
    int maxColumn = column;
    while (head < tail) {
        const Position current = queue_[head++];
        minRow = std::min(minRow, static_cast<int>(current.row));
        maxRow = std::max(maxRow, static_cast<int>(current.row));
        minColumn = std::min(minColumn, static_cast<int>(current.column));
        maxColumn = std::max(maxColumn, static_cast<int>(current.column));
        for (const auto& offset : OFFSETS) {
            const int nextColumn = current.column + offset[0];
            const int nextRow = current.row + offset[1];
            if (nextColumn < 0 || nextColumn >= width || nextRow < 0 || nextRow >= height) {
                continue;
            }
            const size_t index = static_cast<size_t>(nextRow) * rowLength_ + nextColumn;
            if (labels_[index] != 0 || matrix_->get(nextColumn, nextRow) != colour) {
                continue;
            }
            labels_[index] = label;
            queue_[tail++] = Position{nextRow, nextColumn};
        }
    }
    const uint16_t size = static_cast<uint16_t>(std::min<size_t>(tail + 1, 65535));
    const Position lower{minRow, minColumn};
    const Position upper{maxRow, maxColumn};
    for (size_t i = 0; i < tail; ++i) {
        const size_t index = static_cast<size_t>(queue_[i].row) * rowLength_ + queue_[i].column;
        sizes_[index] = size;
        lowerBounds_[index] = lower;
        upperBounds_[index] = upper;
    }
}

}  // namespace bcode
