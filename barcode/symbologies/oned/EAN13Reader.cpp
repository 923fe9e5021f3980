/*
 * Reads the two halves of an EAN-13 between its guards and derives the leading digit, which has no
 * bars of its own, from the number sets used on the left. Partial and final findings go into the
 * row context as the work proceeds, so the left half stays recorded there even when a later step
 * fails.
 */
#include "barcode/symbologies/oned/EAN13Reader.h"

#include <algorithm>

namespace bcode {
namespace oned {

const int EAN13Reader::FIRST_DIGIT_PARITY[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

EAN13Reader::EAN13Reader() : decodeMiddleCounters(4, 0) {}

int EAN13Reader::decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) {
    std::fill(decodeMiddleCounters.begin(), decodeMiddleCounters.end(), 0);
    const int end = row.getSize();
    int rowOffset = startGuard.end;
    int parity = 0;
    for (int x = 0; x < 6 && rowOffset < end; ++x) {
        const DigitMatch match = decodeDigit(row, decodeMiddleCounters, rowOffset, LG_DIGIT_PATTERNS, rowContext);
        if (match.bestMatch < 0) {
            return -1;
        }
        result.push_back(static_cast<char>('0' + match.bestMatch % 10));
        rowOffset += match.width;
        if (match.bestMatch >= 10) {
            // Matches from 10 up are the second number set. If they occur at x = 2, 4 and 5, bits
            // 3, 1 and 0 give 0x0B, the entry for leading digit 1.
            parity |= 1 << (5 - x);
        }
    }
    rowContext->ean13LeftEnd = rowOffset;
    rowContext->ean13LeftDigits = result;

    int leading = -1;
    for (int d = 0; d < 10; ++d) {
        if (FIRST_DIGIT_PARITY[d] == parity) {
            leading = d;
            break;
        }
    }
    // Only ten of the 64 possible masks belong to a digit.
    if (leading < 0) {
        return -1;
    }
    result.insert(result.begin(), static_cast<char>('0' + leading));

    const GuardRange middle = findGuardPattern(row, rowOffset, true, MIDDLE_GUARD, rowContext);
    if (!middle.found) {
        return -1;
    }
    rowOffset = middle.end;
    for (int x = 0; x < 6 && rowOffset < end; ++x) {
        const DigitMatch match = decodeDigit(row, decodeMiddleCounters, rowOffset, L_DIGIT_PATTERNS, rowContext);
        if (match.bestMatch < 0) {
            return -1;
        }
        result.push_back(static_cast<char>('0' + match.bestMatch));
        rowOffset += match.width;
    }
    // Set last, so a failed digit or guard leaves the flag as it was before the call.
    rowContext->ean13Decoded = true;
    rowContext->ean13ParityPattern = parity;
    rowContext->ean13RightEnd = rowOffset;
    rowContext->ean13Digits = result;
    return rowOffset;
}

}  // namespace oned
}  // namespace bcode
