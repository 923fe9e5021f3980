// The reader the engine owns: builds the symbology readers the hints ask
// for and tries them in a fixed order (QR Code, own 2D code, the 1D group,
// PDF417, Data Matrix) until one gives a result. The readers are new on every
// decode call.
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/BinaryBitmap.h"
#include "barcode/core/common/Reader.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/Result.h"

namespace bcode {

class MultiFormatReader : public Reader {
public:
    MultiFormatReader();

    // Nothing thrown inside a reader leaves this call: a reader that throws
    // counts as one that found nothing.
    Ref<Result> decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* timings) override;
    Ref<Result> decodeDefault(Ref<BinaryBitmap> image) override;
    bool getScoreInfo(ScoreInfo** info) override;

    // Drops the readers and builds those the hints ask for.
    void prepareReaders(ReaderHints hints);
    // The highest score of the readers (first of equal ones), which becomes
    // bestIndex; 0.0 and bestIndex unchanged when none is above 0.
    float updateScore();

    const std::vector<Ref<Reader>>& getReaders() const { return readers; }
    int getBestIndex() const { return bestIndex; }

protected:
    std::vector<Ref<Reader>> readers;

private:
    Ref<Result> decodeWithReaders(Ref<BinaryBitmap> image, const ReaderHints& hints, TimingList* timings,
                                  bool withSerials);

    ReaderHints hints;
    int32_t bestIndex;
    int32_t decodeCounter;
};

}  // namespace bcode
