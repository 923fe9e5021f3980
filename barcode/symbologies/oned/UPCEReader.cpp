/*
 * Reads the six digits of a UPC-E symbol and recovers the number system and check digit from which
 * of them use number set B. decodeMiddle gathers the digits and the parity mask, or takes both
 * from the EAN-13 reading of the row, and findNumberSystemAndCheckDigit completes the text to
 * eight digits. The base class then calls decodeEnd and checkChecksum, which tests the expanded
 * UPC-A number.
 */
#include "barcode/symbologies/oned/UPCEReader.h"

#include <algorithm>

namespace bcode {
namespace oned {

// Each mask has three of its six bits set, and row 1 holds the complements of row 0. All twenty
// differ, so a mask names at most one pair.
const int UPCEReader::UPCE_PARITY[2][10] = {
    {0x38, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25},
    {0x07, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A},
};
const std::vector<int> UPCEReader::UPCE_END_GUARD = {1, 1, 1, 1, 1, 1};

UPCEReader::UPCEReader() : decodeMiddleCounters(4, 0) {}

// Each digit ends in a black run, so this guard begins with white.
GuardRange UPCEReader::decodeEnd(const BitArray& row, int endStart) {
    return findGuardPattern(row, endStart, true, UPCE_END_GUARD, rowContext);
}

int UPCEReader::decodeMiddle(const BitArray& row, const GuardRange& startGuard, std::string& result) {
    int parity = 0;
    int rowOffset = 0;
    if (rowContext->ean13Decoded) {
        // The EAN-13 reader already read this row's left half.
        result = rowContext->ean13LeftDigits;
        parity = rowContext->ean13ParityPattern;
        rowOffset = rowContext->ean13LeftEnd;
    } else {
        std::fill(decodeMiddleCounters.begin(), decodeMiddleCounters.end(), 0);
        const int end = row.getSize();
        rowOffset = startGuard.end;
        for (int x = 0; x < 6 && rowOffset < end; ++x) {
            const DigitMatch match =
                decodeDigit(row, decodeMiddleCounters, rowOffset, LG_DIGIT_PATTERNS, rowContext);
            if (match.bestMatch < 0) {
                return -1;
            }
            result.push_back(static_cast<char>('0' + match.bestMatch % 10));
            rowOffset += match.width;
            // Index 13 is digit 3 in set B. If just the first three digits are from set B, the
            // mask is 32 + 16 + 8 = 0x38: number system 0, check digit 0.
            if (match.bestMatch >= 10) {
                parity |= 1 << (5 - x);
            }
        }
    }
    findNumberSystemAndCheckDigit(result, parity);
    return rowOffset;
}

bool UPCEReader::findNumberSystemAndCheckDigit(std::string& result, int parity) {
    for (int system = 0; system <= 1; ++system) {
        for (int d = 0; d < 10; ++d) {
            if (UPCE_PARITY[system][d] == parity) {
                result.insert(result.begin(), static_cast<char>('0' + system));
                result.push_back(static_cast<char>('0' + d));
                return true;
            }
        }
    }
    return false;
}

bool UPCEReader::checkChecksum(Ref<String> text) {
    if (text.empty() || text->getText().size() != 8) {
        return false;
    }
    const char system = text->getText()[0];
    if (system != '0' && system != '1') {
        return false;
    }
    return UPCEANReader::checkChecksum(Ref<String>(new String(expandUpceToUpca(text->getText()))));
}

// The sixth digit selects where the zeros return: 04252614 has 1 there and becomes 0 42 1 0000 526
// 4.
std::string UPCEReader::expandUpceToUpca(const std::string& upce) {
    if (upce.size() != 8) {
        return std::string();
    }
    std::string result;
    result.reserve(12);
    result.push_back(upce[0]);
    const char last = upce[6];
    switch (last) {
    case '0':
    case '1':
    case '2':
        result.append(upce, 1, 2);
        result.push_back(last);
        result.append("0000");
        result.append(upce, 3, 3);
        break;
    case '3':
        result.append(upce, 1, 3);
        result.append("00000");
        result.append(upce, 4, 2);
        break;
    case '4':
        result.append(upce, 1, 4);
        result.append("00000");
        result.push_back(upce[5]);
        break;
    // For 5 to 9 the digit itself ends the item number: 01234565 becomes 0 12345 0000 6 5.
    default:
        result.append(upce, 1, 5);
        result.append("0000");
        result.push_back(last);
        break;
    }
    result.push_back(upce[7]);
    return result;
}

}  // namespace oned
}  // namespace bcode
