#pragma once

#include <string>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/BitArray.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Reader.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/symbologies/oned/OneDRowContext.h"

namespace bcode {
namespace oned {

// Base of the one-dimensional readers: walks horizontal rows of the binarized
// image outwards from the middle, hands each row (forwards, then mirrored) to
// decodeRow, and returns a text once it is trustworthy: at once when it is 14
// characters or longer, else when it has been read twice in one walk.
class OneDReader : public Reader {
public:
    OneDReader();

    // Never writes the caller's state: an empty result is the only failure.
    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) override;

    virtual void setContext(OneDRowContext* context);
    // The symbol on one row, or an empty result. The row's next-set tables are
    // valid and the context describes the row when this is called.
    virtual Ref<Result> decodeRow(int rowNumber, Ref<BitArray> row) = 0;

    // The walk; on failure the handler holds the reason and the result is empty.
    Ref<Result> doDecode(Ref<BinaryBitmap> image, const ReaderHints& hints, ErrorHandler& err);

    // Fills the counters with the widths of the runs from `start` on; false when
    // `start` lies outside the row, a counter stayed unfilled or the first is 0.
    static bool recordPattern(const BitArray& row, int start, std::vector<int>& counters, OneDRowContext* context);
    // Mismatch of run widths against a pattern in 1/256 of a module, scaled by
    // the whole width; INT_MAX when any single run is off by more than
    // `maxIndividualVariance` (also in 1/256 of a module) or nothing fits.
    static int patternMatchVariance(const std::vector<int>& counters, const int* pattern, int maxIndividualVariance);
    static int patternMatchVariance(const std::vector<int>& counters, const std::vector<int>& pattern,
                                    int maxIndividualVariance);
    // Recomputes the run view from the row's pixels.
    static void recordRowRuns(const BitArray& row, OneDRowContext* context);
    // Turns the run view into that of the mirrored row.
    static void reverseRowRuns(OneDRowContext* context);

protected:
    OneDRowContext* rowContext;
    std::vector<std::string> readTexts;
    int lockedReaderIndex;
    bool readerLocked;
};

}  // namespace oned
}  // namespace bcode
