// Turns one PDF417 codeword grid into text: reads the codewords, corrects
// them over GF(929), checks the symbol length descriptor and decodes the data
// codewords. Keeps no state between calls.
#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace pdf417 {
namespace decoder {

class Decoder {
public:
    static constexpr int MAX_ERRORS = 3;
    static constexpr int MAX_EC_CODEWORDS = 512;

    // An empty result always comes with a format error in the handler.
    Ref<DecoderResult> decode(Ref<BitMatrix> bits, ErrorHandler& err);

    void correctErrors(ArrayRef<int> codewords, ArrayRef<int> erasures, int numECCodewords, ErrorHandler& err);
    void verifyCodewordCount(ArrayRef<int> codewords, int numECCodewords, ErrorHandler& err);

private:
    int reserved = 0;
};

}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
