#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/DecoderResult.h"
#include "barcode/core/common/DetectorResult.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/GenericGF.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/ReedSolomonDecoder.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/ErrorCorrectionLevel.h"
#include "barcode/symbologies/vqcode/Version.h"

namespace bcode {
namespace vqcode {

// Reads one detected round symbol: module values (by one or more readers,
// chosen by READ_METHOD of section VQCODE_DECODE and the video flag), format
// word, unmasked data bits, codewords, Reed-Solomon blocks, bit stream.
// Every failure is an empty result; no error leaves the decoder.
class Decoder {
public:
    // The hints are the caller's and must outlive the decoder.
    explicit Decoder(const ReaderHints* hints);

    // The detector result carries the binary grid, the pattern points, the
    // pixels per module and, for still images, the grey grid as its
    // auxiliary object.
    Ref<DecoderResult> decode(Ref<DetectorResult> detectorResult);
    // 1152 module values (index 16 * sector + ring, 1 for dark).
    Ref<DecoderResult> decodeModules(ArrayRef<int> modules);
    // Eight bits to a codeword, most significant first; empty when the bit
    // count is not a multiple of 8.
    static ArrayRef<char> bitsToCodewords(ArrayRef<int> bits);
    Ref<DecoderResult> decodeCodewords(const ErrorCorrectionLevel& ecLevel, ArrayRef<char> codewords,
                                       Version* version);

private:
    void correctErrors(ArrayRef<char> codewords, int numDataCodewords, ErrorHandler& err);

    ReedSolomonDecoder rsDecoder;
    const ReaderHints* hints;
    Ref<DetectorResult> detectorResult;
};

}  // namespace vqcode
}  // namespace bcode
