#include "barcode/core/common/NearnessGrid.h"

#include <algorithm>
#include <cmath>

namespace bcode {
namespace {

// Finder patterns are some tens of pixels wide and a search's box is about
// one module each way, so a box usually touches a handful of cells.
constexpr int kNearnessCellPixels = 16;
// Cells along one side at most, so that a huge picture does not get a huge
// table of mostly empty cells (the cells grow instead).
constexpr int kNearnessMaxCellsPerSide = 1024;
// Entries a cell gets room for at its first point.
constexpr size_t kNearnessCellReserve = 8;

int cellsFor(int pixels, int cellSize) { return std::max(1, (std::max(pixels, 1) + cellSize - 1) / cellSize); }

}  // namespace

NearnessGrid::NearnessGrid(int width, int height) {
    const int side = std::max({width, height, 1});
    cellSize_ = std::max(kNearnessCellPixels, (side + kNearnessMaxCellsPerSide - 1) / kNearnessMaxCellsPerSide);
    columns_ = cellsFor(width, cellSize_);
    rows_ = cellsFor(height, cellSize_);
    cells_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows_));
}

void NearnessGrid::clear() {
    for (std::vector<uint32_t>& cell : cells_) {
        cell.clear();
    }
    count_ = 0;
}

int NearnessGrid::cellOf(float value, int cells) const {
    // Compared as doubles before any conversion: a NaN fails both tests and
    // lands in cell 0, an infinity or a far-off value in a border cell.
    const double cell = std::floor(static_cast<double>(value) / cellSize_);
    if (!(cell >= 0.0)) {
        return 0;
    }
    if (cell >= static_cast<double>(cells - 1)) {
        return cells - 1;
    }
    return static_cast<int>(cell);
}

std::vector<uint32_t>& NearnessGrid::cellAt(float x, float y) {
    return cells_[static_cast<size_t>(cellOf(y, rows_)) * columns_ + cellOf(x, columns_)];
}

void NearnessGrid::add(float x, float y) {
    std::vector<uint32_t>& cell = cellAt(x, y);
    // Room for a few points at once: a busy picture puts several in most
    // cells, and growing each from one entry costs an allocation a point.
    if (cell.capacity() == 0) {
        cell.reserve(kNearnessCellReserve);
    }
    cell.push_back(static_cast<uint32_t>(count_));
    ++count_;
}

void NearnessGrid::move(uint32_t index, float oldX, float oldY, float x, float y) {
    std::vector<uint32_t>& from = cellAt(oldX, oldY);
    std::vector<uint32_t>& to = cellAt(x, y);
    if (&from == &to) {
        return;
    }
    const auto entry = std::find(from.begin(), from.end(), index);
    if (entry == from.end()) {
        return;
    }
    from.erase(entry);
    // Cells are scanned whole, so the order inside one does not matter.
    to.push_back(index);
}

}  // namespace bcode
