/*
 * Runs the whole decode of a PDF417 grid: reading the codewords, correcting errors, checking the
 * length descriptor and turning the data into text. The order is fixed, because the descriptor is
 * itself a codeword that may need correction, and the text decoder relies on it to find the end of
 * the data. Each step reports through `err`, and the first failure ends the decode with an empty
 * result.
 */
#include "barcode/symbologies/pdf417/Decoder.h"

#include "barcode/symbologies/pdf417/BitMatrixParser.h"
#include "barcode/symbologies/pdf417/DecodedBitStreamParser.h"
#include "barcode/symbologies/pdf417/ErrorCorrection.h"

namespace bcode {
namespace pdf417 {
namespace decoder {

namespace {

void fail(ErrorHandler& err, const char* message) { err = FormatErrorHandler(message); }

}  // namespace

Ref<DecoderResult> Decoder::decode(Ref<BitMatrix> bits, ErrorHandler& err) {
    Ref<BitMatrixParser> parser(new BitMatrixParser(bits));
    ArrayRef<int> codewords;
    err = parser->readCodewords(codewords);
    if (err.failed() || codewords.empty()) {
        fail(err, "PDF:Decoder:decode: cannot read codewords");
        return Ref<DecoderResult>();
    }
    const int ecLevel = parser->getECLevel();
    // Level 5 gives 2^6 = 64 check codewords. When no pair of row indicators agreed the level is
    // -1 and the result is 1.
    const int numECCodewords = static_cast<int>(1u << ((ecLevel + 1) % 32 & 31));
    ArrayRef<int> erasures = parser->getErasures();

    correctErrors(codewords, erasures, numECCodewords, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    verifyCodewordCount(codewords, numECCodewords, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    DecodedBitStreamParser bitStreamParser;
    Ref<DecoderResult> result = bitStreamParser.decode(codewords, err);
    if (!err.failed() && result) {
        return result;
    }
    // Replaces the more specific message that the text decoder left in `err`; failures of the two
    // steps before keep their own.
    fail(err, "PDF:Decoder:decode: cannot read codewords");
    return Ref<DecoderResult>();
}

void Decoder::correctErrors(ArrayRef<int> codewords, ArrayRef<int> erasures, int numECCodewords,
                            ErrorHandler& err) {
    // Refuses hopeless symbols before the costly correction: with 8 check codewords, at most 4 +
    // MAX_ERRORS erasures pass. Compared as unsigned, a negative count is refused as well.
    if (erasures.size() > numECCodewords / 2 + MAX_ERRORS ||
        static_cast<unsigned>(numECCodewords) > static_cast<unsigned>(MAX_EC_CODEWORDS)) {
        fail(err, "PDF:Decoder:correctErrors: Too many errors or EC Codewords corrupted");
        return;
    }
    if (codewords.size() == 0) {
        // Nothing to correct; the count check refuses the empty symbol with
        // its own message.
        return;
    }
    {
        Ref<ec::ErrorCorrection> correction(new ec::ErrorCorrection());
        correction->decode(codewords, numECCodewords, erasures, err);
    }
    if (err.failed()) {
        return;
    }
    // The text decoder splits codewords into table indexes, so a negative one must not get past
    // this point.
    for (int i = 0; i < codewords.size(); ++i) {
        if (codewords[i] < 0) {
            fail(err, "PDF:Decoder:correctErrors: Error correction did not succeed!");
            return;
        }
    }
}

void Decoder::verifyCodewordCount(ArrayRef<int> codewords, int numECCodewords, ErrorHandler& err) {
    const int n = codewords.size();
    if (n < 4) {
        fail(err, "PDF:Decoder:verifyCodewordCount: codeword array too small!");
        return;
    }
    const int descriptor = codewords[0];
    // The descriptor counts codewords from itself on, so it can't exceed the array.
    if (descriptor > n) {
        fail(err, "PDF:Decoder:verifyCodewordCount: bad codeword number descriptor!");
        return;
    }
    // A zero descriptor is replaced by what is left without the check codewords: 40 codewords with
    // 8 check codewords give 32. Left at zero, it would make the text decoder see no data at all.
    if (descriptor == 0) {
        if (n > numECCodewords) {
            codewords[0] = n - numECCodewords;
        } else {
            fail(err, "PDF:Decoder:verifyCodewordCount: bad error correction cw number!");
        }
    }
}

}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
