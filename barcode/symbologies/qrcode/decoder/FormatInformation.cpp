/*
 * Recovers the error-correction level and data mask from two readings of a symbol's format
 * information. Both readings are compared with the 32 masked codes; an exact match wins at once,
 * otherwise the nearest code within 3 bits is taken. If that fails, the same search runs once more
 * with the mask applied to both readings.
 */
#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"

#include <climits>

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {
namespace qrcode {

const int FormatInformation::FORMAT_INFO_MASK_QR = 0x5412;

const int FormatInformation::FORMAT_INFO_DECODE_LOOKUP[][2] = {
    {0x5412, 0x00}, {0x5125, 0x01}, {0x5E7C, 0x02}, {0x5B4B, 0x03}, {0x45F9, 0x04}, {0x40CE, 0x05}, {0x4F97, 0x06},
    {0x4AA0, 0x07}, {0x77C4, 0x08}, {0x72F3, 0x09}, {0x7DAA, 0x0A}, {0x789D, 0x0B}, {0x662F, 0x0C}, {0x6318, 0x0D},
    {0x6C41, 0x0E}, {0x6976, 0x0F}, {0x1689, 0x10}, {0x13BE, 0x11}, {0x1CE7, 0x12}, {0x19D0, 0x13}, {0x0762, 0x14},
    {0x0255, 0x15}, {0x0D0C, 0x16}, {0x083B, 0x17}, {0x355F, 0x18}, {0x3068, 0x19}, {0x3F31, 0x1A}, {0x3A06, 0x1B},
    {0x24B4, 0x1C}, {0x2183, 0x1D}, {0x2EDA, 0x1E}, {0x2BED, 0x1F},
};
const int FormatInformation::N_FORMAT_INFO_DECODE_LOOKUPS = 32;

const int FormatInformation::BITS_SET_IN_HALF_BYTE[] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

FormatInformation::FormatInformation(int formatInfo) : errorCorrectionLevel(nullptr), dataMask(0) {
    // The handler can be dropped because the & 0x03 keeps the level bits within 0 to 3, which
    // forBits accepts. For data 0x0B (01011) the level bits are 1, giving L, and the mask is 3.
    ErrorHandler err;
    errorCorrectionLevel = &ErrorCorrectionLevel::forBits((formatInfo >> 3) & 0x03, err);
    dataMask = static_cast<uint8_t>(formatInfo & 0x07);
}

int FormatInformation::numBitsDiffering(int a, int b) {
    unsigned int difference = static_cast<unsigned int>(a ^ b);
    int count = 0;
    // Eight groups of four bits cover a 32-bit int. For 0x5412 and 0x5125 the difference is
    // 0x0537, and the table adds 3 + 2 + 2 = 7.
    for (int group = 0; group < 8; group++) {
        count += BITS_SET_IN_HALF_BYTE[difference & 0x0F];
        difference >>= 4;
    }
    return count;
}

Ref<FormatInformation> FormatInformation::decodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2) {
    Ref<FormatInformation> result = doDecodeFormatInformation(maskedFormatInfo1, maskedFormatInfo2);
    if (!result.empty()) {
        return result;
    }
    // Some writers leave the format information unmasked.
    return doDecodeFormatInformation(maskedFormatInfo1 ^ FORMAT_INFO_MASK_QR, maskedFormatInfo2 ^ FORMAT_INFO_MASK_QR);
}

Ref<FormatInformation> FormatInformation::doDecodeFormatInformation(int maskedFormatInfo1, int maskedFormatInfo2) {
    int bestDifference = INT_MAX;
    int bestFormatInfo = 0;
    for (int i = 0; i < N_FORMAT_INFO_DECODE_LOOKUPS; i++) {
        const int targetInfo = FORMAT_INFO_DECODE_LOOKUP[i][0];
        // An exact match of either reading ends the search, even if an earlier row was already
        // close to the other reading.
        if (targetInfo == maskedFormatInfo1 || targetInfo == maskedFormatInfo2) {
            return Ref<FormatInformation>(new FormatInformation(FORMAT_INFO_DECODE_LOOKUP[i][1]));
        }
        int bitsDifference = numBitsDiffering(maskedFormatInfo1, targetInfo);
        // The strict comparison keeps the earlier candidate when two are equally close.
        if (bitsDifference < bestDifference) {
            bestFormatInfo = FORMAT_INFO_DECODE_LOOKUP[i][1];
            bestDifference = bitsDifference;
        }
        // Equal readings have equal distances, so the second count would change nothing.
        if (maskedFormatInfo1 != maskedFormatInfo2) {
            bitsDifference = numBitsDiffering(maskedFormatInfo2, targetInfo);
            if (bitsDifference < bestDifference) {
                bestFormatInfo = FORMAT_INFO_DECODE_LOOKUP[i][1];
                bestDifference = bitsDifference;
            }
        }
    }
    // Format codes are at least 7 bits apart, so up to 3 wrong bits still
    // point at one code.
    if (bestDifference <= 3) {
        return Ref<FormatInformation>(new FormatInformation(bestFormatInfo));
    }
    return Ref<FormatInformation>();
}

}  // namespace qrcode
}  // namespace bcode
