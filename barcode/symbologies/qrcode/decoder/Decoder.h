// Turns the sampled module matrix of a QR symbol into its decoder result:
// module reading, error correction per block, bit-stream parsing. When the
// plain reading fails, the symbol is read once more mirrored (transposed).
#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/ReedSolomonDecoder.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"

namespace bcode {
namespace qrcode {

class Decoder {
public:
    // How far the last attempt got; the reader maps these numbers to its own levels.
    enum Stage {
        NOT_STARTED = 19,
        STARTED = 20,
        VERSION_READ = 21,
        FORMAT_READ = 22,
        CODEWORDS_READ = 23,
        FINISHED = 24,
    };

    Decoder();

    // Decodes a copy-safe reading: the caller's matrix is unmasked in place by
    // the first attempt; the mirrored attempt works on a copy. A result read
    // mirrored carries QRCodeDecoderMetaData under its type name.
    Ref<DecoderResult> decode(Ref<BitMatrix> bits, ErrorHandler& err);

    // Stage reached and fixed-pattern score (0 to 1) of the last attempt that
    // passed its start.
    int stage;
    float patternScore;

    // How well the sampled fixed patterns (finders, separators, timing,
    // alignment) match the version's ideal image: 1 all, 0 half or fewer.
    float scoreFixedPatterns(Ref<BitMatrix> bits, Version* version, ErrorHandler& err);

private:
    Ref<DecoderResult> decode(Ref<BitMatrix> bits, bool mirrored, ErrorHandler& err);
    void correctErrors(ArrayRef<char> codewordBytes, int numDataCodewords, ErrorHandler& err);

    ReedSolomonDecoder rsDecoder;
};

}  // namespace qrcode
}  // namespace bcode
