// Turns the sampled module matrix of a Data Matrix symbol into its decoder
// result: module reading, Reed-Solomon correction per block, bit-stream parsing.
#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReedSolomonDecoder.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/datamatrix/decoder/DataBlock.h"

namespace bcode {
namespace datamatrix {

class Decoder {
public:
    // Builds the decoder's own field (0x12D, 256 elements, generator base 1).
    Decoder();

    // Empty with an error on failure. Throws ReaderException when the module
    // walk does not yield the version's codewords (the reader catches it).
    Ref<DecoderResult> decode(Ref<BitMatrix> bits, ErrorHandler& err);

    // Corrects one block in place; only the data codewords are written back.
    void correctErrors(ArrayRef<char> codewordBytes, int numDataCodewords, ErrorHandler& err);

private:
    // Corrects every block and de-interleaves the data codewords into
    // resultBytes. Every block is corrected even after one fails.
    void correctBlocks(const std::vector<Ref<DataBlock>>& blocks, ArrayRef<char> resultBytes, ErrorHandler& err);

    ReedSolomonDecoder rsDecoder;
};

}  // namespace datamatrix
}  // namespace bcode
