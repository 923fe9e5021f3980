#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {

// Time spent by one reader call, in processor-clock ticks. Only the own 2D
// code's reader appends these; the engine owns the list.
struct TimingRecord {
    std::string tag;
    int32_t totalTicks = 0;
    int32_t detectTicks = 0;
    int32_t decodeTicks = 0;
};

using TimingList = std::vector<TimingRecord>;

// A reader's record of its best attempt, handed out by getScoreInfo.
struct ScoreInfo {
    // Two values fixed at construction and never changed.
    int32_t reservedA = -1;
    int32_t reservedB = 0;
    float score = 0.0f;
    // Combined score of the finder triple being tried.
    float tripleScore = 0.0f;
    // Copied from the hints.
    int32_t scoreValue = 0;
    int32_t moduleSize = 0;
    // Up to four points of the attempt.
    std::vector<Ref<ResultPoint>> points;
};

// Interface of every symbology reader. A reader reports failure only by an
// empty result; no handler crosses this interface.
class Reader : public Counted {
public:
    // `timings` is the caller's list, or null.
    virtual Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) = 0;
    // decode() with a copy of ReaderHints::DEFAULT_HINT and no timing list.
    // Anything the reader throws ends as an empty result.
    virtual Ref<Result> decodeDefault(Ref<BinaryBitmap> image);
    virtual std::string name() const;
    virtual int getDecodeSerial() const;
    virtual void setDecodeSerial(int serial);
    virtual float getScore() const;
    // Stores the address of the reader's score record and returns true; the
    // base has none: null and false.
    virtual bool getScoreInfo(ScoreInfo** info);
};

}  // namespace bcode
