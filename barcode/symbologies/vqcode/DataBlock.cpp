/*
 * Undoes the interleaving of a symbol's codewords: it sizes empty blocks from the version's table,
 * finds where the longer blocks begin, then fills the blocks in three passes for the common data,
 * the extra data codeword and the error correction. One running offset links the passes, so their
 * order has to match the order of the raw codewords.
 */
#include "barcode/symbologies/vqcode/DataBlock.h"

namespace bcode {
namespace vqcode {

namespace {

const char* const kCountMismatch = "rawCodewordsOffset != rawCodewords.length";

}  // namespace

std::vector<Ref<DataBlock>> DataBlock::splitIntoBlocks(ArrayRef<char> rawCodewords, Version* version,
                                                       const ErrorCorrectionLevel& ecLevel, ErrorHandler& err) {
    const qrcode::ECBlocks& ecBlocks = version->getECBlocksForLevel(ecLevel);
    const int ecCodewords = ecBlocks.getECCodewords();
    std::vector<Ref<DataBlock>> result;
    for (const qrcode::ECB* run : ecBlocks.getECBlocks()) {
        for (int i = 0; i < run->getCount(); ++i) {
            const int numData = run->getDataCodewords();
            result.push_back(Ref<DataBlock>(new DataBlock(numData, ArrayRef<char>(numData + ecCodewords))));
        }
    }
    const int numBlocks = static_cast<int>(result.size());
    // Guards the access to the first block below.
    if (numBlocks == 0) {
        err = IllegalArgumentErrorHandler(kCountMismatch);
        return {};
    }

    // Blocks are as long as the first or one codeword longer; longer ones last.
    const int shorterTotal = result[0]->codewords.size();
    // Scans back from the end to the last block of the shorter length. The first block matches
    // itself, so the scan stops at index 0 at the latest.
    int longerStart = numBlocks - 1;
    while (longerStart >= 0) {
        const int n = result[static_cast<size_t>(longerStart)]->codewords.size();
        if (n == shorterTotal) {
            break;
        }
        if (n != shorterTotal + 1) {
            err = IllegalArgumentErrorHandler("Data block sizes differ by more than 1");
            return {};
        }
        --longerStart;
    }
    // When the blocks are equally long this equals numBlocks, and the pass for the extra codeword
    // does nothing.
    ++longerStart;

    // Every read is checked: a raw array shorter than the blocks ends in the
    // count error instead of a read past its end.
    const int rawSize = rawCodewords.size();
    int offset = 0;
    auto next = [&](char& slot) {
        if (offset >= rawSize) {
            return false;
        }
        slot = rawCodewords[offset++];
        return true;
    };
    // With 2 error-correction codewords and block sizes 5, 5 and 6, this is 3: the first pass
    // reads 9 codewords, the second 1 and the third 6, which makes 16.
    const int shorterData = shorterTotal - ecCodewords;
    for (int i = 0; i < shorterData; ++i) {
        for (int j = 0; j < numBlocks; ++j) {
            if (!next(result[static_cast<size_t>(j)]->codewords[i])) {
                err = IllegalArgumentErrorHandler(kCountMismatch);
                return {};
            }
        }
    }
    for (int j = longerStart; j < numBlocks; ++j) {
        if (!next(result[static_cast<size_t>(j)]->codewords[shorterData])) {
            err = IllegalArgumentErrorHandler(kCountMismatch);
            return {};
        }
    }
    for (int i = shorterData; i < shorterTotal; ++i) {
        for (int j = 0; j < numBlocks; ++j) {
            // In a longer block the extra data codeword takes this index, so its error correction
            // starts one place later.
            const int at = j < longerStart ? i : i + 1;
            if (!next(result[static_cast<size_t>(j)]->codewords[at])) {
                err = IllegalArgumentErrorHandler(kCountMismatch);
                return {};
            }
        }
    }
    if (offset != rawSize) {
        err = IllegalArgumentErrorHandler(kCountMismatch);
        return {};
    }
    return result;
}

}  // namespace vqcode
}  // namespace bcode
