// Where the candidates of a finder search lie, bucketed in square cells over
// the picture. A search asks, for every new observation, which earlier
// candidate (the first in its own list order) lies within a box around it;
// comparing with every candidate made that quadratic in the candidate count,
// and noise or a page of pattern-like shapes gives tens of thousands. Looking
// only at the cells the box touches gives the same answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bcode {

class NearnessGrid {
public:
    // For a picture of width x height pixels. Points outside it (the searches
    // may estimate a centre just off the picture) are kept in the border cells.
    NearnessGrid(int width, int height);

    // Forgets every point.
    void clear();
    // Points added since the last clear: the caller's list indices run from 0
    // to size() - 1.
    size_t size() const { return count_; }
    // Adds the point of index size().
    void add(float x, float y);
    // Point `index` now lies at (x, y) instead of (oldX, oldY).
    void move(uint32_t index, float oldX, float oldY, float x, float y);

    // The smallest index whose point lies within `reach` of (x, y) in both
    // directions and for which accept(index) holds; -1 when there is none.
    // The box is widened by one cell, so rounding of the caller's own
    // comparison can never hide a point from it: accept() decides.
    template <class Accept>
    long firstNear(float x, float y, float reach, Accept&& accept) const {
        // A negative or NaN reach holds no point, as no distance is below it.
        if (!(reach >= 0.0f)) {
            return -1;
        }
        const int columnLow = clamp(cellOf(x - reach, columns_) - 1, columns_);
        const int columnHigh = clamp(cellOf(x + reach, columns_) + 1, columns_);
        const int rowLow = clamp(cellOf(y - reach, rows_) - 1, rows_);
        const int rowHigh = clamp(cellOf(y + reach, rows_) + 1, rows_);
        long best = -1;
        for (int row = rowLow; row <= rowHigh; ++row) {
            for (int column = columnLow; column <= columnHigh; ++column) {
                for (const uint32_t index : cells_[static_cast<size_t>(row) * columns_ + column]) {
                    if ((best < 0 || index < static_cast<unsigned long>(best)) && accept(index)) {
                        best = static_cast<long>(index);
                    }
                }
            }
        }
        return best;
    }

private:
    // Cell of a coordinate along an axis of `cells` cells; off-picture and
    // non-finite coordinates go to the border cells.
    int cellOf(float value, int cells) const;
    static int clamp(int cell, int cells) { return cell < 0 ? 0 : (cell >= cells ? cells - 1 : cell); }
    std::vector<uint32_t>& cellAt(float x, float y);

    int cellSize_;
    int columns_;
    int rows_;
    size_t count_ = 0;
    std::vector<std::vector<uint32_t>> cells_;
};

}  // namespace bcode
