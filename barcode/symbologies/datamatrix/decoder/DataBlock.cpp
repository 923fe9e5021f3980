/*
 * Undoes the interleaving of a symbol's codewords so that each block can be corrected alone. The
 * version's table gives the blocks their sizes; data codewords are then dealt round the blocks in
 * turn, followed by the check codewords. A single running offset links these steps, so their order
 * is fixed.
 */
#include "barcode/symbologies/datamatrix/decoder/DataBlock.h"

#include <algorithm>

namespace bcode {
namespace datamatrix {

namespace {

const char* const kDatamatrixDataBlockCountMismatch = "rawCodewordsOffset != rawCodewords.length";

}  // namespace

DataBlock::DataBlock(int numDataCodewords, ArrayRef<char> codewords)
    : numDataCodewords(numDataCodewords), codewords(codewords) {}

std::vector<Ref<DataBlock>> DataBlock::getDataBlocks(ArrayRef<char> rawCodewords, Version* version,
                                                     ErrorHandler& err, CheckInterleave interleave) {
    // The blocks take exactly the version's codewords; a raw array of another
    // size would be read past its end.
    if (version == nullptr || rawCodewords.size() != version->getTotalCodewords()) {
        err = IllegalArgumentErrorHandler(kDatamatrixDataBlockCountMismatch);
        return {};
    }
    const ECBlocks& ecBlocks = version->getECBlocks();
    const int ecCodewords = ecBlocks.getECCodewords();
    std::vector<Ref<DataBlock>> result;
    for (const ECB* run : ecBlocks.getECBlocks()) {
        for (int i = 0; i < run->getCount(); ++i) {
            const int numData = run->getDataCodewords();
            result.push_back(Ref<DataBlock>(new DataBlock(numData, ArrayRef<char>(numData + ecCodewords))));
        }
    }
    const size_t numBlocks = result.size();

    int shorter = result[0]->numDataCodewords;
    int longer = shorter;
    for (const Ref<DataBlock>& block : result) {
        shorter = std::min(shorter, block->numDataCodewords);
        longer = std::max(longer, block->numDataCodewords);
    }
    // The dealing below hands out at most one extra data codeword per block, so a larger
    // difference cannot be filled.
    if (longer - shorter > 1) {
        err = IllegalArgumentErrorHandler("Data block sizes differ by more than 1");
        return {};
    }

    int offset = 0;
    for (int i = 0; i < shorter; ++i) {
        for (size_t j = 0; j < numBlocks; ++j) {
            result[j]->codewords[i] = rawCodewords[offset++];
        }
    }
    // When all blocks are equal this stays at the last block, the start below wraps to 0 and both
    // interleave modes agree.
    size_t lastDataBlock = numBlocks - 1;
    for (size_t j = 0; j < numBlocks; ++j) {
        if (result[j]->numDataCodewords > shorter) {
            result[j]->codewords[shorter] = rawCodewords[offset++];
            lastDataBlock = j;
        }
    }
    // With eight blocks of 156 data codewords followed by two of 155, lastDataBlock is 7, so
    // AFTER_LAST_DATA starts the check codewords at block 8.
    const size_t firstCheckBlock =
        interleave == CheckInterleave::AFTER_LAST_DATA ? (lastDataBlock + 1) % numBlocks : 0;
    for (int i = 0; i < ecCodewords; ++i) {
        for (size_t k = 0; k < numBlocks; ++k) {
            // Check codewords start after the block's own data count, which may differ between
            // blocks.
            DataBlock& block = *result[(firstCheckBlock + k) % numBlocks];
            block.codewords[block.numDataCodewords + i] = rawCodewords[offset++];
        }
    }

    if (offset != rawCodewords.size()) {
        err = IllegalArgumentErrorHandler(kDatamatrixDataBlockCountMismatch);
        return {};
    }
    return result;
}

}  // namespace datamatrix
}  // namespace bcode
