/*
 * Deals the codewords of a symbol back to the blocks they were interleaved from. The version's
 * table for the level fixes the number and sizes of the blocks, which are allocated first. One
 * running offset then walks the raw codewords once: data codewords block by block in turn, the
 * extra data codeword of the longer blocks, then the error-correction codewords in turn. The
 * constructor only stores its arguments, so every block is filled here.
 */
#include "barcode/symbologies/qrcode/decoder/DataBlock.h"

namespace bcode {
namespace qrcode {

namespace {

const char* const kQrcodeDataBlockCountMismatch = "rawCodewordsOffset != rawCodewords.length";

}  // namespace

DataBlock::DataBlock(int numDataCodewords, ArrayRef<char> codewords)
    : numDataCodewords(numDataCodewords), codewords(codewords) {}

std::vector<Ref<DataBlock>> DataBlock::getDataBlocks(ArrayRef<char> rawCodewords, Version* version,
                                                     ErrorCorrectionLevel& ecLevel, ErrorHandler& err) {
    // The blocks take exactly the version's codewords; a raw array of any
    // other size would be read past its end or leave codewords over.
    if (rawCodewords.size() != version->getTotalCodewords()) {
        err = IllegalArgumentErrorHandler(kQrcodeDataBlockCountMismatch);
        return {};
    }

    ECBlocks& ecBlocks = version->getECBlocksForLevel(ecLevel);
    const int ecCodewords = ecBlocks.getECCodewords();
    std::vector<Ref<DataBlock>> result;
    for (const ECB* ecBlock : ecBlocks.getECBlocks()) {
        for (int i = 0; i < ecBlock->getCount(); i++) {
            const int numDataCodewords = ecBlock->getDataCodewords();
            result.push_back(Ref<DataBlock>(new DataBlock(numDataCodewords, ArrayRef<char>(numDataCodewords + ecCodewords))));
        }
    }
    const int numResultBlocks = static_cast<int>(result.size());

    // Blocks are all as long as the first or one codeword longer; the longer
    // ones come last.
    const int shorterBlocksTotalCodewords = result[0]->codewords.size();
    int longerBlocksStartAt = numResultBlocks - 1;
    // Walks back from the last block and stops at block 0 at the latest, which equals its own
    // size. Sizes 33, 33, 34, 34 give a start of 2; with equal sizes the start becomes
    // numResultBlocks and the extra round below does nothing.
    while (longerBlocksStartAt >= 0) {
        const int numCodewords = result[static_cast<size_t>(longerBlocksStartAt)]->codewords.size();
        if (numCodewords == shorterBlocksTotalCodewords) {
            break;
        }
        if (numCodewords != shorterBlocksTotalCodewords + 1) {
            err = IllegalArgumentErrorHandler("Data block sizes differ by more than 1");
            return {};
        }
        longerBlocksStartAt--;
    }
    longerBlocksStartAt++;

    const int shorterBlocksNumDataCodewords = shorterBlocksTotalCodewords - ecCodewords;
    int rawCodewordsOffset = 0;
    for (int i = 0; i < shorterBlocksNumDataCodewords; i++) {
        for (int j = 0; j < numResultBlocks; j++) {
            result[static_cast<size_t>(j)]->codewords[i] = rawCodewords[rawCodewordsOffset++];
        }
    }
    for (int j = longerBlocksStartAt; j < numResultBlocks; j++) {
        result[static_cast<size_t>(j)]->codewords[shorterBlocksNumDataCodewords] = rawCodewords[rawCodewordsOffset++];
    }
    const int max = result[0]->codewords.size();
    for (int i = shorterBlocksNumDataCodewords; i < max; i++) {
        for (int j = 0; j < numResultBlocks; j++) {
            // The longer blocks hold one more data codeword, so their correction codewords sit one
            // place later. With 33 and 34 codewords, 18 of them for correction, the first lands at
            // index 15 or 16.
            const int iOffset = j < longerBlocksStartAt ? i : i + 1;
            result[static_cast<size_t>(j)]->codewords[iOffset] = rawCodewords[rawCodewordsOffset++];
        }
    }

    if (rawCodewordsOffset != rawCodewords.size()) {
        err = IllegalArgumentErrorHandler(kQrcodeDataBlockCountMismatch);
        return {};
    }
    return result;
}

}  // namespace qrcode
}  // namespace bcode
