#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/ErrorCorrectionLevel.h"
#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

// One error-correction block of a round symbol: its data codewords followed
// by its error-correction codewords.
class DataBlock : public Counted {
public:
    // Deals the interleaved codewords of a whole symbol out to its blocks the
    // way QR symbols interleave them. Empty, with an illegal-argument error,
    // when the codeword count does not fit the version's blocks.
    static std::vector<Ref<DataBlock>> splitIntoBlocks(ArrayRef<char> rawCodewords, Version* version,
                                                       const ErrorCorrectionLevel& ecLevel, ErrorHandler& err);

    int getNumDataCodewords() const { return numDataCodewords; }
    ArrayRef<char> getCodewords() const { return codewords; }

private:
    DataBlock(int numDataCodewords, ArrayRef<char> codewords)
        : numDataCodewords(numDataCodewords), codewords(codewords) {}

    int numDataCodewords;
    ArrayRef<char> codewords;
};

}  // namespace vqcode
}  // namespace bcode
