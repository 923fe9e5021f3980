/*
 * Reads an EAN-8 as four digits, the middle guard and four more digits, appending them to the
 * result and returning the offset after the last one, or -1 on a failed match. Unlike EAN-13, it
 * derives no extra digit and records no findings of its own in the row context.
 */
#include "barcode/symbologies/oned/EAN8Reader.h"

#include <algorithm>

namespace bcode {
namespace oned {

EAN8Reader::EAN8Reader() : decodeMiddleCounters(4, 0) {}

int EAN8Reader::decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) {
    std::fill(decodeMiddleCounters.begin(), decodeMiddleCounters.end(), 0);
    const int end = row.getSize();
    int rowOffset = startGuard.end;
    for (int x = 0; x < 4 && rowOffset < end; ++x) {
        const DigitMatch match = decodeDigit(row, decodeMiddleCounters, rowOffset, L_DIGIT_PATTERNS, rowContext);
        if (match.bestMatch < 0) {
            return -1;
        }
        result.push_back(static_cast<char>('0' + match.bestMatch));
        rowOffset += match.width;
    }
    const GuardRange middle = findGuardPattern(row, rowOffset, true, MIDDLE_GUARD, rowContext);
    if (!middle.found) {
        return -1;
    }
    rowOffset = middle.end;
    // The left half's table serves here too: the right-hand digits have the same run widths with
    // the colours swapped.
    for (int x = 0; x < 4 && rowOffset < end; ++x) {
        const DigitMatch match = decodeDigit(row, decodeMiddleCounters, rowOffset, L_DIGIT_PATTERNS, rowContext);
        if (match.bestMatch < 0) {
            return -1;
        }
        result.push_back(static_cast<char>('0' + match.bestMatch));
        rowOffset += match.width;
    }
    return rowOffset;
}

}  // namespace oned
}  // namespace bcode
