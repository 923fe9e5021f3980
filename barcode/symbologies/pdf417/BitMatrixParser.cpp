/*
 * Turns a sampled PDF417 module grid into a flat codeword list, a list of erased positions and an
 * error-correction level. readCodewords drives the work: it calls processRow for one grid row
 * after another, and processRow looks up the 17-module patterns with getCodeword. The write index
 * `next` runs on across rows, while the erasure list, its count and the level gather in members.
 * The level and the erasures therefore have a meaning only after readCodewords has succeeded.
 */
#include "barcode/symbologies/pdf417/BitMatrixParser.h"

#include "barcode/symbologies/pdf417/SymbolTables.h"

namespace bcode {
namespace pdf417 {
namespace decoder {

BitMatrixParser::BitMatrixParser(Ref<BitMatrix> bitMatrix)
    : bitMatrix(bitMatrix), leftColumnECData(0), rightColumnECData(0), eraseCount(0), ecLevel(-1) {}

int BitMatrixParser::getCodeword(int64_t symbol, int* cluster) {
    const int64_t pattern = symbol & 0x3FFFF;
    int lo = 0;
    int hi = SYMBOL_COUNT;
    // Binary search: SYMBOL_TABLE has to be in ascending order, with CODEWORD_TABLE parallel to
    // it.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (SYMBOL_TABLE[mid] == pattern) {
            // Table entries are 1-based and pack cluster and codeword into one number: an entry of
            // 934 gives 933, which is cluster 1 and codeword 4.
            const int value = CODEWORD_TABLE[mid] - 1;
            if (cluster != nullptr) {
                *cluster = value / MAX_CW_CAPACITY;
            }
            return value % MAX_CW_CAPACITY;
        }
        if (pattern < SYMBOL_TABLE[mid]) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

ErrorHandler BitMatrixParser::readCodewords(ArrayRef<int>& codewords) {
    codewords = ArrayRef<int>();
    if (!bitMatrix) {
        return FormatErrorHandler("BitMatrixParser::readCodewords(PDF): no grid!");
    }
    const int height = bitMatrix->getHeight();
    erasures = ArrayRef<int>(MAX_CW_CAPACITY);
    ArrayRef<int> read(MAX_CW_CAPACITY);
    int next = 0;
    for (int row = 0; row < height; ++row) {
        if (row >= MAX_ROWS) {
            return FormatErrorHandler("BitMatrixParser::readCodewords(PDF): Too many rows!");
        }
        ErrorHandler err = processRow(row, read, next);
        if (err.failed()) {
            return err;
        }
    }
    // Decoder takes the size of this array as the number of erasures, so the unused tail has to
    // go.
    ArrayRef<int> trimmedErasures;
    ErrorHandler err = trimArray(erasures, eraseCount, trimmedErasures);
    if (err.failed()) {
        return err;
    }
    erasures = trimmedErasures;
    return trimArray(read, next, codewords);
}

ErrorHandler BitMatrixParser::processRow(int rowNumber, ArrayRef<int> codewords, int& next) {
    const int width = bitMatrix->getWidth();
    const int capacity = codewords.size();
    int symbolsInRow = 0;
    // Only whole symbol characters: a grid whose width is not a multiple of
    // 17 leaves its last few columns unread rather than reading past the row.
    for (int i = 0; i + MODULES_IN_SYMBOL <= width; i += MODULES_IN_SYMBOL) {
        int64_t symbol = 0;
        for (int m = MODULES_IN_SYMBOL - 1; m >= 0; --m) {
            // The leftmost module becomes bit 16, the highest one, and the rightmost becomes bit
            // 0.
            if (bitMatrix->get(i + MODULES_IN_SYMBOL - 1 - m, rowNumber)) {
                symbol |= int64_t{1} << m;
            }
        }
        ++symbolsInRow;
        if (i == 0) {
            // The left row indicator.
            const int cw = getCodeword(symbol);
            if (ecLevel < 0 && rowNumber % 3 == 1) {
                leftColumnECData = cw;
            }
            continue;
        }
        int cluster = -1;
        int cw = getCodeword(symbol, &cluster);
        // Row r holds patterns of cluster r % 3, so row 4 expects cluster 1. A valid pattern of
        // another cluster is a misread and counts as unreadable.
        if (cw >= 0 && cluster != rowNumber % 3) {
            cw = -1;
        }
        // A character that ends at the grid's edge is exempt: it is the right row indicator, so it
        // must not be reported as an erased codeword.
        if (cw < 0 && i + MODULES_IN_SYMBOL < width) {
            if (eraseCount >= erasures.size()) {
                return FormatErrorHandler("BitMatrixParser::processRow(PDF417): eraseCount too big!");
            }
            erasures[eraseCount] = next;
            ++eraseCount;
            ++next;
        } else {
            if (next >= capacity) {
                return FormatErrorHandler("BitMatrixParser::processRow(PDF417): codewords index out of bound.");
            }
            codewords[next] = cw;
            ++next;
        }
    }
    if (symbolsInRow > 1) {
        // The last value stored is the right row indicator; the next row
        // overwrites its slot.
        --next;
        if (ecLevel < 0 && rowNumber % 3 == 2) {
            rightColumnECData = codewords[next];
            // The left indicator kept from the row before must equal the right one here; an
            // unreadable (-1) or zero value proves nothing. A value of 47 gives 47 % 30 = 17 and
            // 17 / 3 = level 5. Once set, the level is not changed by later rows.
            if (rightColumnECData == leftColumnECData && leftColumnECData > 0) {
                ecLevel = (rightColumnECData % 30) / 3;
            }
        }
        // When the next row starts with an erasure nothing writes this slot, and the indicator
        // would stay there as data.
        codewords[next] = 0;
    }
    return ErrorHandler();
}

ErrorHandler BitMatrixParser::trimArray(ArrayRef<int> array, int size, ArrayRef<int>& out) {
    if (size < 0) {
        return IllegalArgumentErrorHandler("BitMatrixParser::trimArray: negative size!");
    }
    ArrayRef<int> trimmed(size);
    for (int i = 0; i < size && i < array.size(); ++i) {
        trimmed[i] = array[i];
    }
    out = trimmed;
    return ErrorHandler();
}

}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode
