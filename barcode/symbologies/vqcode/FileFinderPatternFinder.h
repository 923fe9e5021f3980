// The finder-pattern search for still images: a five-run window is a
// bullseye when its outer black runs, its white runs and its centre run
// belong to three connected components whose areas agree with the rings of
// one pattern. Ends with the shared triple selection.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/vqcode/FinderPatternSelection.h"

namespace bcode {
namespace vqcode {

class FileFinderPatternFinder {
public:
    FileFinderPatternFinder(Ref<BitMatrix> image, Ref<UnicomBlock> unicomBlock, Ref<Counted> resultPointCallback);

    TripleList find(const ReaderHints& hints);

    const PatternList& getPossibleCenters() const { return possibleCenters; }

private:
    void readTunables();

    Ref<BitMatrix> image;
    Ref<UnicomBlock> unicomBlock;
    Ref<Counted> resultPointCallback;
    PatternList possibleCenters;
    NearnessGrid nearGrid;
    ConfirmedList confirmed;
    bool tryHarder = false;
    bool hasSkipped = false;
    unsigned checkedCount = 0;
    SelectionTunables selection;
    float blockAreaErr = 3.0f;
    float blockMsErr = 1.0f;
    int blockAccept = 4;
    // The region label of each run of the row being searched, kUnknownLabel
    // until asked for: each run takes part in several windows.
    std::vector<int> runLabels;
};

}  // namespace vqcode
}  // namespace bcode
