// The finder-pattern search for video frames: five-run windows of the
// bullseye's ratios on scan rows, cross-checked along the column and both
// diagonals, then the shared triple selection.
#pragma once

#include <utility>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/FinderPatternSelection.h"

namespace bcode {
namespace vqcode {

class FinderPatternFinder {
public:
    FinderPatternFinder(Ref<BitMatrix> image, Ref<Counted> resultPointCallback);

    TripleList find(const ReaderHints& hints);

    // The five-run test in 8-bit fixed point (runs 0.8 : 1.2 : 1 : 1.2 : 0.8).
    static bool matchesRatios(const int runs[5]);

    const PatternList& getPossibleCenters() const { return possibleCenters; }

private:
    void readTunables();
    bool handleCandidate(const int runs[5], int row, int end);
    float verticalCheck(int startRow, int column, int maxCount, int originalTotal, float& moduleSize) const;
    float horizontalCheck(int startColumn, int row, int maxCount, int originalTotal, float& moduleSize) const;
    bool diagonalCheck(int startRow, int column, int maxCount, int originalTotal, int d, float& moduleSize) const;
    bool black(int x, int y) const { return image->get(x, y); }

    Ref<BitMatrix> image;
    Ref<Counted> resultPointCallback;
    PatternList possibleCenters;
    NearnessGrid nearGrid;
    ConfirmedList confirmed;
    std::vector<std::vector<std::pair<int, float>>> horizontalCheckCache;
    bool tryHarder = false;
    bool hasSkipped = false;
    unsigned checkedCount = 0;
    SelectionTunables selection;
    float msStdDev = 0.6f;
    float msMin = 2.0f;
};

// Hands a newly found pattern to the observer attached to the hints, if any.
void notifyResultPoint(const Ref<Counted>& callback, const ResultPoint& point);

}  // namespace vqcode
}  // namespace bcode
