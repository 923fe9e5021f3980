/*
 * Decodes one pixel row as Code 93 text. The start asterisk is searched in the runs of the row
 * context, then six runs at a time are scaled to modules and looked up until the closing asterisk.
 * What was read must be followed by a termination bar and pass two weighted checksums before the
 * check characters are dropped and the shift pairs expanded. The order matters, because the
 * checksums are taken over the unexpanded characters. The row context must be set first, and the
 * member buffers are reused between rows.
 */
#include "barcode/symbologies/oned/Code93Reader.h"

#include <algorithm>

#include "barcode/core/common/OneDResultPoint.h"

namespace bcode {
namespace oned {

const std::string Code93Reader::ALPHABET_STRING = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd*";

// An entry's index is its character's index in the alphabet string, and that index is also the
// character's value in the checksums, so reordering would break both.
const int Code93Reader::CHARACTER_ENCODINGS[48] = {
    0x114, 0x148, 0x144, 0x142, 0x128, 0x124, 0x122, 0x150, 0x112, 0x10A,  // 0-9
    0x1A8, 0x1A4, 0x1A2, 0x194, 0x192, 0x18A, 0x168, 0x164, 0x162, 0x134,  // A-J
    0x11A, 0x158, 0x14C, 0x146, 0x12C, 0x116, 0x1B4, 0x1B2, 0x1AC, 0x1A6,  // K-T
    0x196, 0x19A, 0x16C, 0x166, 0x136, 0x13A,                              // U-Z
    0x12E, 0x1D4, 0x1D2, 0x1CA, 0x16E, 0x176, 0x1AE,                       // - . space $ / + %
    0x126, 0x1DA, 0x1D6, 0x132, 0x15E,                                     // shifts a-d, *
};

Code93Reader::Code93Reader() : counters(6, 0) { decodeRowResult.reserve(20); }

// Scales the runs so that their sum counts as nine modules, then writes bars as ones and spaces as
// zeros. Widths 2 2 2 2 8 2 sum to 18 and become 1 1 1 1 4 1 modules, or 101011110, which is
// 0x15E, the asterisk.
int Code93Reader::toPattern(const std::vector<int>& counters) {
    int sum = 0;
    for (int c : counters) {
        sum += c;
    }
    if (sum <= 0) {
        return -1;
    }
    int pattern = 0;
    const int max = static_cast<int>(counters.size());
    for (int i = 0; i < max; ++i) {
        // Fixed point with 8 fraction bits; a fraction of one half or more is rounded up below.
        // The product is 64-bit because an int would overflow for runs beyond about 932,000
        // pixels.
        const long long scaled = static_cast<long long>(counters[i]) * 9 * 256 / sum;
        int modules = static_cast<int>(scaled >> 8);
        if ((scaled & 0xFF) > 127) {
            ++modules;
        }
        if (modules < 1 || modules > 4) {
            return -1;
        }
        if ((i & 1) == 0) {
            for (int j = 0; j < modules; ++j) {
                pattern = (pattern << 1) | 1;
            }
        } else {
            pattern <<= modules;
        }
    }
    // Rounding can make the modules add up to something other than nine. Such a pattern matches no
    // table entry, since bit 8 is the highest bit set in each of them.
    return pattern;
}

// Tries a six-run window at each bar and returns the first asterisk, with its pixel range. No
// white margin in front of it is required.
Code93Asterisk Code93Reader::findAsteriskPattern(const BitArray& row) {
    Code93Asterisk asterisk;
    const int size = row.getSize();
    if (static_cast<int>(rowContext->runLengths.size()) != size) {
        recordRowRuns(row, rowContext);
    }
    const int runCount = rowContext->runCount;
    const int firstBlack = rowContext->startsWhite ? 1 : 0;
    int patternStart = firstBlack == 1 && runCount > 1 ? rowContext->runLengths[0] : 0;
    std::vector<int> window(6, 0);
    for (int k = firstBlack; k < runCount - 5; k += 2) {
        int patternEnd = patternStart;
        for (int i = 0; i < 6; ++i) {
            window[i] = rowContext->runLengths[k + i];
            patternEnd += window[i];
        }
        if (toPattern(window) == ASTERISK_ENCODING) {
            asterisk.start = patternStart;
            asterisk.end = patternEnd;
            asterisk.found = true;
            return asterisk;
        }
        // Moves the offset past one bar and one space, in step with `k`, so the next window starts
        // on a bar again.
        patternStart += window[0] + window[1];
    }
    return asterisk;
}

// Weights count up leftwards from the character before `checkPosition` and start again at 1 after
// `weightMax`. For AB checked at position 2, B gives 11 * 1 and A gives 10 * 2; the sum 31 asks
// for V. On a match `err` is left as it was, and the characters must come from the alphabet
// string.
void Code93Reader::checkOneChecksum(const std::string& result, int checkPosition, int weightMax, ErrorHandler& err) {
    int weight = 1;
    int total = 0;
    for (int i = checkPosition - 1; i >= 0; --i) {
        total += static_cast<int>(ALPHABET_STRING.find(result[static_cast<size_t>(i)])) * weight;
        if (++weight > weightMax) {
            weight = 1;
        }
    }
    if (result[static_cast<size_t>(checkPosition)] != ALPHABET_STRING[static_cast<size_t>(total % 47)]) {
        err = CheckSumErrorHandler("checkOneChecksum");
    }
}

// Works from left to right; a shift character uses up the one after it, and the others are copied
// unchanged.
Ref<String> Code93Reader::decodeExtended(const std::string& encoded, ErrorHandler& err) {
    const size_t length = encoded.size();
    std::string decoded;
    decoded.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char c = encoded[i];
        if (c < 'a' || c > 'd') {
            decoded.push_back(c);
            continue;
        }
        if (i + 1 >= length) {
            err = ErrorHandler(-1);
            return Ref<String>();
        }
        const char next = encoded[i + 1];
        // Negative stands for no mapping, because 0 is a valid result: the pair b and U yields the
        // NUL character.
        int decodedChar = -1;
        switch (c) {
        case 'd':  // (+): small letters
            if (next >= 'A' && next <= 'Z') {
                decodedChar = next + 32;
            }
            break;
        case 'a':  // ($): control characters 1 to 26
            if (next >= 'A' && next <= 'Z') {
                decodedChar = next - 64;
            }
            break;
        case 'b':  // (%): the remaining controls and punctuation
            if (next >= 'A' && next <= 'E') {
                // A to E give 27 to 31, the last control codes before the space.
                decodedChar = next - 38;
            } else if (next >= 'F' && next <= 'J') {
                // F to J give the characters from ; to ?.
                decodedChar = next - 11;
            } else if (next >= 'K' && next <= 'O') {
                // K to O give the characters from [ to the underscore.
                decodedChar = next + 16;
            } else if (next >= 'P' && next <= 'S') {
                // P to S give the characters from { to ~.
                decodedChar = next + 43;
            } else if (next == 'U') {
                decodedChar = 0;
            } else if (next == 'V') {
                decodedChar = '@';
            } else if (next == 'W') {
                decodedChar = '`';
            } else if (next == 'T' || (next >= 'X' && next <= 'Z')) {
                decodedChar = 127;
            }
            break;
        case 'c':  // (/): punctuation
            if (next >= 'A' && next <= 'O') {
                // A to O give the characters from ! to /.
                decodedChar = next - 32;
            } else if (next == 'Z') {
                decodedChar = ':';
            }
            break;
        default:
            break;
        }
        if (decodedChar < 0) {
            err = ErrorHandler(-1);
            return Ref<String>();
        }
        decoded.push_back(static_cast<char>(decodedChar));
        ++i;
    }
    return Ref<String>(new String(decoded));
}

Ref<Result> Code93Reader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    const Code93Asterisk start = findAsteriskPattern(*row);
    if (!start.found) {
        return Ref<Result>();
    }
    int nextStart = row->getNextSet(start.end);
    const int end = row->getSize();
    std::fill(counters.begin(), counters.end(), 0);
    decodeRowResult.clear();
    ErrorHandler err;
    char decodedChar = 0;
    int lastStart = nextStart;
    do {
        if (!recordPattern(*row, nextStart, counters, rowContext)) {
            return Ref<Result>();
        }
        const int pattern = toPattern(counters);
        if (pattern < 0) {
            return Ref<Result>();
        }
        const int* found = std::find(std::begin(CHARACTER_ENCODINGS), std::end(CHARACTER_ENCODINGS), pattern);
        if (found == std::end(CHARACTER_ENCODINGS)) {
            err = ErrorHandler(-1);
            return Ref<Result>();
        }
        decodedChar = ALPHABET_STRING[static_cast<size_t>(found - std::begin(CHARACTER_ENCODINGS))];
        decodeRowResult.push_back(decodedChar);
        lastStart = nextStart;
        for (int c : counters) {
            nextStart += c;
        }
        nextStart = row->getNextSet(nextStart);
    } while (decodedChar != '*');
    decodeRowResult.pop_back();

    int lastPatternSize = 0;
    for (int c : counters) {
        lastPatternSize += c;
    }
    // The termination bar.
    if (nextStart == end || !row->get(nextStart)) {
        return Ref<Result>();
    }
    // The two check characters must be there, or the position `length - 2` would be negative.
    if (decodeRowResult.size() < 2) {
        return Ref<Result>();
    }
    const int length = static_cast<int>(decodeRowResult.size());
    // The first check character is verified over the data alone; the second sum also includes the
    // first check character, so both must still be in the buffer.
    checkOneChecksum(decodeRowResult, length - 2, 20, err);
    if (!err.failed()) {
        checkOneChecksum(decodeRowResult, length - 1, 15, err);
    }
    if (err.failed()) {
        return Ref<Result>();
    }
    // Dropped before the expansion, where a check character that happens to be a to d would be
    // taken for a shift.
    decodeRowResult.resize(decodeRowResult.size() - 2);
    Ref<String> resultString = decodeExtended(decodeRowResult, err);
    if (err.failed() || resultString.empty()) {
        return Ref<Result>();
    }
    const float left = static_cast<float>(start.start + start.end) / 2.0f;
    const float right = static_cast<float>(lastStart) + static_cast<float>(lastPatternSize) / 2.0f;
    const float y = static_cast<float>(rowNumber);
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new OneDResultPoint(left, y));
    points[1] = Ref<ResultPoint>(new OneDResultPoint(right, y));
    return Ref<Result>(new Result(resultString, ArrayRef<char>(0), points, BarcodeFormat::CODE_93));
}

}  // namespace oned
}  // namespace bcode
