/*
 * Runs the decoding chain for one sampled symbol: the parser picks the symbol size and reads the
 * codewords, these are split into blocks, each block is corrected, and the joined data codewords
 * go to the bit-stream parser. Each stage needs the one before it, so a failed stage ends the
 * chain with an empty result and the error left in err. The one exception is correction, which may
 * be tried a second time with another split of the same codewords.
 */
#include "barcode/symbologies/datamatrix/decoder/Decoder.h"

#include "barcode/core/common/GenericGF.h"
#include "barcode/symbologies/datamatrix/decoder/DataMatrixStartupConstants.h"
#include "barcode/symbologies/datamatrix/decoder/BitMatrixParser.h"
#include "barcode/symbologies/datamatrix/decoder/DecodedBitStreamParser.h"
#include "barcode/symbologies/datamatrix/decoder/Version.h"

namespace bcode {
namespace datamatrix {

namespace {

// The Data Matrix field: primitive polynomial 0x12D, 256 elements, generator
// base 1. Nothing in its construction can fail; the sink only satisfies the
// interface.
Ref<GenericGF> buildDataMatrixField() { return Ref<GenericGF>(new GenericGF(0x012D, 256, 1, FIELD_ERROR_SINK)); }

}  // namespace

Decoder::Decoder() : rsDecoder(buildDataMatrixField()) {}

Ref<DecoderResult> Decoder::decode(Ref<BitMatrix> bits, ErrorHandler& err) {
    if (!bits) {
        err = ErrorHandler("Dimensio n must be even, > 8 < 144");
        return Ref<DecoderResult>();
    }
    Ref<BitMatrixParser> parser(new BitMatrixParser(bits, err));
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    Version* version = parser->readVersion(bits, err);
    if (err.failed() || version == nullptr) {
        return Ref<DecoderResult>();
    }
    ArrayRef<char> codewords = parser->readCodewords();

    std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(codewords, version, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    // Counts data codewords alone; the check codewords are dropped once correction is done. The
    // 144 x 144 size gives 8 * 156 + 2 * 155 = 1558.
    int totalBytes = 0;
    for (const Ref<DataBlock>& block : blocks) {
        totalBytes += block->getNumDataCodewords();
    }
    ArrayRef<char> resultBytes(totalBytes);
    correctBlocks(blocks, resultBytes, err);

    // Symbols with blocks of unequal data counts (144 x 144) are interleaved
    // two ways by the makers in use; when one split does not correct, the
    // other may.
    if (err.failed() && blocks.size() > 1 &&
        blocks.front()->getNumDataCodewords() != blocks.back()->getNumDataCodewords()) {
        // The second attempt reports into its own handler, so if it fails too the caller still
        // sees the error of the first split.
        ErrorHandler retry;
        std::vector<Ref<DataBlock>> otherBlocks =
            DataBlock::getDataBlocks(codewords, version, retry, DataBlock::CheckInterleave::AFTER_LAST_DATA);
        if (!retry.failed()) {
            ArrayRef<char> otherBytes(totalBytes);
            correctBlocks(otherBlocks, otherBytes, retry);
            if (!retry.failed()) {
                // Without this reset the failure of the first split would still be seen below and
                // the good bytes thrown away.
                err.reset();
                resultBytes = otherBytes;
            }
        }
    }
    if (err.failed()) {
        return Ref<DecoderResult>();
    }

    DecodedBitStreamParser bitStreamParser;
    Ref<DecoderResult> result = bitStreamParser.decode(resultBytes, err);
    if (err.failed()) {
        return Ref<DecoderResult>();
    }
    return result;
}

void Decoder::correctBlocks(const std::vector<Ref<DataBlock>>& blocks, ArrayRef<char> resultBytes,
                            ErrorHandler& err) {
    const int numBlocks = static_cast<int>(blocks.size());
    for (int j = 0; j < numBlocks; ++j) {
        const DataBlock& block = *blocks[static_cast<size_t>(j)];
        ArrayRef<char> codewordBytes = block.getCodewords();
        const int numDataCodewords = block.getNumDataCodewords();
        // A fresh handler per block keeps an earlier failure from making correctErrors skip the
        // write-back for later blocks; err keeps the first failure.
        ErrorHandler blockErr;
        correctErrors(codewordBytes, numDataCodewords, blockErr);
        if (blockErr.failed() && !err.failed()) {
            err = blockErr;
        }
        for (int i = 0; i < numDataCodewords; ++i) {
            // Codeword i of block j returns to its interleaved place: with 2 blocks, codeword 3 of
            // block 1 lands at 3 * 2 + 1 = 7. Where data counts differ, the longer blocks must
            // come first for the places to stay without gaps.
            resultBytes[i * numBlocks + j] = codewordBytes[i];
        }
    }
}

void Decoder::correctErrors(ArrayRef<char> codewordBytes, int numDataCodewords, ErrorHandler& err) {
    const int numCodewords = codewordBytes.size();
    ArrayRef<int> codewordInts(numCodewords);
    for (int i = 0; i < numCodewords; ++i) {
        // The cast keeps codewords in 0 to 255 as field elements; with a signed char, 0x81 would
        // otherwise become -127 instead of 129.
        codewordInts[i] = static_cast<unsigned char>(codewordBytes[i]);
    }
    rsDecoder.decode(codewordInts, numCodewords - numDataCodewords, err);
    if (err.failed()) {
        return;
    }
    for (int i = 0; i < numDataCodewords; ++i) {
        codewordBytes[i] = static_cast<char>(codewordInts[i]);
    }
}

}  // namespace datamatrix
}  // namespace bcode
