/*
 * Takes a sampled module matrix to the decoded text, first as it stands and then, if that fails,
 * as a mirror image. Each attempt runs version, pattern score, format, codewords, block splitting,
 * error correction and bit stream parsing in that order, as each step needs results of earlier
 * ones. Along the way stage records how far the attempt got and patternScore how well the fixed
 * patterns matched. Both are members, so they describe the latest attempt that reached the point
 * where they are reset.
 */
#include "barcode/symbologies/qrcode/decoder/Decoder.h"

#include <algorithm>
#include <vector>

#include "barcode/core/common/GenericGF.h"
#include "barcode/symbologies/qrcode/decoder/QrStartupTables.h"
#include "barcode/symbologies/qrcode/decoder/BitMatrixParser.h"
#include "barcode/symbologies/qrcode/decoder/DataBlock.h"
#include "barcode/symbologies/qrcode/decoder/DecodedBitStreamParser.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"
#include "barcode/symbologies/qrcode/decoder/QRCodeDecoderMetaData.h"

namespace bcode {
namespace qrcode {

namespace {

// The QR field: primitive polynomial 0x11D, 256 elements, generator base 0.
// Nothing in its construction can fail; the sink only satisfies the interface.
Ref<GenericGF> buildQrField() { return Ref<GenericGF>(new GenericGF(0x011D, 256, 0, QR_FIELD_ERROR_SINK)); }

const char* const kUnreadable = "Decoder::decode mirror & no mirror";

}  // namespace

Decoder::Decoder() : stage(NOT_STARTED), patternScore(0.0f), rsDecoder(buildQrField()) {}

Ref<DecoderResult> Decoder::decode(Ref<BitMatrix> bits, ErrorHandler& err) {
    // The first attempt unmasks the caller's matrix in place; the mirrored one
    // needs the matrix as sampled.
    Ref<BitMatrix> copy(new BitMatrix(bits->getWidth(), bits->getHeight(), err));
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    copy->copyOf(bits, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }

    Ref<DecoderResult> result = decode(bits, false, err);
    if (result && !err.failed()) {
        return result;
    }
    // The failure of the first attempt must be cleared, because each step of the second one tests
    // err and would give up at once.
    err.reset();
    result = decode(copy, true, err);
    if (!result || err.failed()) {
        return Ref<DecoderResult>();
    }
    // Only a mirrored result gets this metadata, so its presence tells the caller that the symbol
    // was read transposed.
    result->setMetadata(Ref<Counted>(new QRCodeDecoderMetaData(true)), QRCodeDecoderMetaData::TYPE_NAME);
    return result;
}

Ref<DecoderResult> Decoder::decode(Ref<BitMatrix> bits, bool mirrored, ErrorHandler& err) {
    Ref<BitMatrixParser> parser(new BitMatrixParser(bits, err));
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    if (mirrored) {
        // Read version and format at the transposed positions, then transpose
        // the matrix itself; the cached readings serve the steps below.
        parser->setMirror(true);
        parser->readVersion(err);
        if (err.failed()) {
            err = ReaderErrorHandler(kUnreadable);
            return Ref<DecoderResult>();
        }
        parser->readFormatInformation(err);
        if (err.failed()) {
            return Ref<DecoderResult>();
        }
        parser->mirror();
    }

    stage = STARTED;
    patternScore = 0.0f;

    Version* version = parser->readVersion(err);
    if (err.failed() || version == nullptr) {
        err = ReaderErrorHandler(kUnreadable);
        return Ref<DecoderResult>();
    }
    stage = VERSION_READ;

    // Scored before readCodewords, which unmasks the matrix and would change the fixed patterns
    // too. The value is stored only after the codewords are read, so an attempt that fails earlier
    // leaves a score of 0.
    const float score = scoreFixedPatterns(bits, version, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }

    Ref<FormatInformation> formatInfo = parser->readFormatInformation(err);
    if (err.failed() || !formatInfo) {
        if (!err.failed()) {
            err = ReaderErrorHandler("Could not decode format information");
        }
        return Ref<DecoderResult>();
    }
    ErrorCorrectionLevel& ecLevel = formatInfo->getErrorCorrectionLevel();
    stage = FORMAT_READ;

    ArrayRef<char> codewords = parser->readCodewords(err);
    if (err.failed() || codewords.empty()) {
        err = ReaderErrorHandler(kUnreadable);
        return Ref<DecoderResult>();
    }
    stage = CODEWORDS_READ;
    patternScore = score;

    std::vector<Ref<DataBlock>> dataBlocks = DataBlock::getDataBlocks(codewords, version, ecLevel, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }

    int totalBytes = 0;
    for (const Ref<DataBlock>& block : dataBlocks) {
        // Only data codewords count towards the result: blocks with 15, 15, 16 and 16 of them make
        // 62 bytes, whatever the number of correction codewords.
        totalBytes += block->getNumDataCodewords();
    }
    ArrayRef<char> resultBytes(totalBytes);
    int resultOffset = 0;
    for (const Ref<DataBlock>& block : dataBlocks) {
        ArrayRef<char> codewordBytes = block->getCodewords();
        const int numDataCodewords = block->getNumDataCodewords();
        // Corrects through the shared storage of the array, so the copy below picks up the
        // corrected bytes. One block that cannot be corrected fails the whole attempt.
        correctErrors(codewordBytes, numDataCodewords, err);
        if (err.failed()) {
            return Ref<DecoderResult>();
        }
        for (int i = 0; i < numDataCodewords; ++i) {
            resultBytes[resultOffset++] = codewordBytes[i];
        }
    }
    // Set before the bit stream is parsed, so FINISHED means that error correction succeeded, not
    // that there is a text.
    stage = FINISHED;

    DecodedBitStreamParser bitStreamParser;
    return bitStreamParser.decode(resultBytes, version, ecLevel, err, version->getVersionNumber());
}

// Compares the matrix with the version's ideal image, only at modules that the mask marks as fixed
// patterns. Returns 0 to 1, or -1 with err set if the image or mask cannot be built.
float Decoder::scoreFixedPatterns(Ref<BitMatrix> bits, Version* version, ErrorHandler& err) {
    ErrorHandler local;
    Ref<BitMatrix> ideal = version->buildFunctionPatternImage(local);
    Ref<BitMatrix> mask;
    if (!local.failed() && ideal) {
        mask = version->buildFunctionPatternMask(local);
    }
    if (local.failed() || !ideal || !mask) {
        err = ReaderErrorHandler(kUnreadable);
        return -1.0f;
    }
    const int width = std::min(bits->getWidth(), mask->getWidth());
    const int height = std::min(bits->getHeight(), mask->getHeight());
    int count = 0;
    int agree = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!mask->get(x, y)) {
                continue;
            }
            ++count;
            if (bits->get(x, y) == ideal->get(x, y)) {
                ++agree;
            }
        }
    }
    if (count == 0) {
        return 0.0f;
    }
    // Maps the share of matching modules so that chance agreement scores nothing: 90 of 120 gives
    // 0.5, while 60 or fewer gives 0 after the clamp below.
    const float score = static_cast<float>(2.0 * agree / count - 1.0);
    return std::max(score, 0.0f);
}

// Corrects one block in place. If decoding fails, the block keeps the bytes as read.
void Decoder::correctErrors(ArrayRef<char> codewordBytes, int numDataCodewords, ErrorHandler& err) {
    const int numCodewords = codewordBytes.size();
    ArrayRef<int> codewordInts(numCodewords);
    for (int i = 0; i < numCodewords; ++i) {
        // The cast keeps a byte from 0x80 up from turning negative where char is signed: 0xEC must
        // become 236, an element of the 256-element field, not -20.
        codewordInts[i] = static_cast<unsigned char>(codewordBytes[i]);
    }
    rsDecoder.decode(codewordInts, numCodewords - numDataCodewords, err);
    if (err.failed()) {
        return;
    }
    // The correction codewords are not copied back, as the caller uses only the data part.
    for (int i = 0; i < numDataCodewords; ++i) {
        codewordBytes[i] = static_cast<char>(codewordInts[i]);
    }
}

}  // namespace qrcode
}  // namespace bcode
