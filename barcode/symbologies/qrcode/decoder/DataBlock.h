#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"

namespace bcode {
namespace qrcode {

// One error-correction block of a QR symbol: its data codewords followed by
// its error-correction codewords.
class DataBlock : public Counted {
public:
    // Splits the interleaved codewords of a whole symbol into its blocks, in
    // the block order of the version's table for the level. Empty on failure.
    static std::vector<Ref<DataBlock>> getDataBlocks(ArrayRef<char> rawCodewords, Version* version,
                                                     ErrorCorrectionLevel& ecLevel, ErrorHandler& err);

    int getNumDataCodewords() const { return numDataCodewords; }
    ArrayRef<char> getCodewords() const { return codewords; }

private:
    DataBlock(int numDataCodewords, ArrayRef<char> codewords);

    int numDataCodewords;
    ArrayRef<char> codewords;
};

}  // namespace qrcode
}  // namespace bcode
