/*
 * Decodes one image row as interleaved Code 25, where ten runs carry two digits, the first in the
 * five bars and the second in the five spaces between them. decodeRow finds the start pattern,
 * reads such pairs until ten runs no longer split into narrow and wide, and then requires an end
 * pattern and white at that same place. Narrow and wide are decided afresh for each group of five,
 * from its own widths.
 */
#include "barcode/symbologies/oned/Code25Reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "barcode/core/common/OneDResultPoint.h"

namespace bcode {
namespace oned {
namespace {

constexpr int CODE25_READER_MAX_INDIVIDUAL_VARIANCE = 179;
// Largest element allowed, relative to the narrow reference.
constexpr float MAX_ELEMENT_FACTOR = 4.0f;
// Above this times the narrow reference an element is wide.
constexpr float WIDE_FACTOR = 1.2f;
// Bounds of the end pattern's first bar relative to its last.
constexpr float END_BAR_MIN_FACTOR = 1.5f;
constexpr float END_BAR_MAX_FACTOR = 3.5f;

// Splits five widths (every second counter from `first`) into a 5-bit
// narrow/wide pattern; false when one is too wide to be an element.
bool splitFive(const std::vector<int>& counters, int first, int& pattern) {
    // The first element ends up in the highest bit. Widths 2 3 3 7 7 have 3 as second width, so
    // the reference is 3, the wide limit 3.6 and the pattern 00011; with 2 as reference the limit
    // of 2.4 would turn both 3s wide. Widths 2 2 2 5 6 keep 2 as reference, since 5 is just below
    // the widest.
    int min = INT_MAX;
    int max = INT_MIN;
    for (int i = first; i < 10; i += 2) {
        min = std::min(min, counters[i]);
        max = std::max(max, counters[i]);
    }
    int second = max;
    for (int i = first; i < 10; i += 2) {
        if (counters[i] > min && counters[i] < second) {
            second = counters[i];
        }
    }
    // A second width well below the widest is a thick narrow element; one at
    // or just below the widest is already wide.
    const int reference = (second != max && second + 1 != max) ? second : min;
    pattern = 0;
    for (int i = first; i < 10; i += 2) {
        const float counter = static_cast<float>(counters[i]);
        if (counter > MAX_ELEMENT_FACTOR * static_cast<float>(reference)) {
            return false;
        }
        pattern <<= 1;
        if (counter > WIDE_FACTOR * static_cast<float>(reference)) {
            pattern |= 1;
        }
    }
    return true;
}

}  // namespace

const int Code25Reader::START_PATTERN[4] = {1, 1, 1, 1};
// Bit 4 is the first element and a set bit is wide, as splitFive builds them. Two bits are set in
// each entry, so five equal widths, which give pattern 0, match no digit.
const int Code25Reader::DIGIT_PATTERNS[10] = {0x06, 0x11, 0x09, 0x18, 0x05, 0x14, 0x0C, 0x03, 0x12, 0x0A};

Code25Reader::Code25Reader() : counters(10, 0) { decodeRowResult.reserve(20); }

std::vector<int> Code25Reader::findStartPattern(const BitArray& row, std::vector<int>& startCounters,
                                                OneDRowContext* context) {
    const int size = row.getSize();
    if (static_cast<int>(context->runLengths.size()) != size) {
        recordRowRuns(row, context);
    }
    const int runCount = context->runCount;
    const int firstBlack = context->startsWhite ? 1 : 0;
    int patternStart = firstBlack == 1 && runCount > 1 ? context->runLengths[0] : 0;
    startCounters.assign(4, 0);
    for (int k = firstBlack; k < runCount - 3; k += 2) {
        int patternEnd = patternStart;
        for (int i = 0; i < 4; ++i) {
            startCounters[i] = context->runLengths[k + i];
            patternEnd += startCounters[i];
        }
        const int bar0 = startCounters[0];
        const int space0 = startCounters[1];
        const int bar1 = startCounters[2];
        const int space1 = startCounters[3];
        // Bars must be equal and spaces may differ by one pixel. The test for space0 > 0 has to
        // precede the division, which drops the remainder: bar 5 and space 2 give 2 and pass, bar
        // 6 and space 2 give 3 and fail.
        if (bar0 == bar1 && std::abs(space0 - space1) < 2 && space0 > 0 && bar0 / space0 < 3 &&
            patternMatchVariance(startCounters, START_PATTERN, CODE25_READER_MAX_INDIVIDUAL_VARIANCE) != INT_MAX) {
            ErrorHandler err;
            // Half the width of the start pattern must be white before it, or whatever fits when
            // the row begins sooner.
            const int quietStart = std::max(0, patternStart - ((patternEnd - patternStart) >> 1));
            if (row.isRange(quietStart, patternStart, false, err)) {
                return {patternStart, patternEnd};
            }
        }
        patternStart += startCounters[0] + startCounters[1];
    }
    return {};
}

bool Code25Reader::splitPair(const std::vector<int>& counters, int& barPattern, int& spacePattern) {
    barPattern = 0;
    spacePattern = 0;
    if (counters.size() < 10) {
        return false;
    }
    return splitFive(counters, 0, barPattern) && splitFive(counters, 1, spacePattern);
}

// The 0 returned on failure is no digit character, so callers must test err before they use the
// result.
char Code25Reader::decodeDigit(int pattern, ErrorHandler& err) {
    for (int d = 0; d < 10; ++d) {
        if (DIGIT_PATTERNS[d] == pattern) {
            return static_cast<char>('0' + d);
        }
    }
    err = ErrorHandler(-1);
    return 0;
}

Ref<Result> Code25Reader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    decodeRowResult.clear();
    ErrorHandler err;
    std::vector<int> startCounters(4, 0);
    const std::vector<int> start = findStartPattern(*row, startCounters, rowContext);
    if (start.empty()) {
        return Ref<Result>();
    }
    int nextStart = row->getNextSet(start[1]);
    int lastStart = nextStart;
    while (true) {
        int barPattern = 0;
        int spacePattern = 0;
        // Failing here is not yet an error, because the end pattern also stops the loop this way;
        // the checks below decide. Ten runs that do split but match no digit reject the row at
        // once.
        if (!recordPattern(*row, nextStart, counters, rowContext) || !splitPair(counters, barPattern, spacePattern)) {
            break;
        }
        const char first = decodeDigit(barPattern, err);
        if (err.failed()) {
            return Ref<Result>();
        }
        const char second = decodeDigit(spacePattern, err);
        if (err.failed()) {
            return Ref<Result>();
        }
        // The bar digit goes first, because its first element precedes that of the space digit.
        decodeRowResult.push_back(first);
        decodeRowResult.push_back(second);
        lastStart = nextStart;
        for (int c : counters) {
            nextStart += c;
        }
        nextStart = row->getNextSet(nextStart);
    }

    std::vector<int> endCounters(3, 0);
    if (!recordPattern(*row, nextStart, endCounters, rowContext)) {
        return Ref<Result>();
    }
    const int e0 = endCounters[0];
    const int e1 = endCounters[1];
    const int e2 = endCounters[2];
    const float e0f = static_cast<float>(e0);
    const float e2f = static_cast<float>(e2);
    // Expects one wide bar, then a space and a bar of similar width. Widths 5 2 2 pass, as 5 lies
    // between 3 and 7; widths 3 2 2 fail, as 3 is not above 1.5 * 2.
    if (!(END_BAR_MAX_FACTOR * e2f > e0f && e0f > END_BAR_MIN_FACTOR * e2f && std::abs(e1 - e2) <= std::min(e1, e2))) {
        return Ref<Result>();
    }
    // Digits arrive in pairs, so the shortest accepted text has six.
    if (decodeRowResult.size() <= 4) {
        return Ref<Result>();
    }
    const int end = nextStart + e0 + e1 + e2;
    // Widths 5 2 2 ask for 5 + 1 = 6 white columns after the end pattern. Unlike the leading zone
    // this one is not shortened at the edge: it must fit with at least one column to spare.
    const int zoneEnd = end + e0 + e1 / 2;
    if (zoneEnd >= row->getSize() || !row->isRange(end, zoneEnd, false, err)) {
        return Ref<Result>();
    }
    const float left = static_cast<float>(start[0] + start[1]) / 2.0f;
    // lastStart stays one pair behind nextStart, so this is the first column of the last digit
    // pair.
    const float right = static_cast<float>(lastStart);
    const float y = static_cast<float>(rowNumber);
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new OneDResultPoint(left, y));
    points[1] = Ref<ResultPoint>(new OneDResultPoint(right, y));
    return Ref<Result>(
        new Result(Ref<String>(new String(decodeRowResult)), ArrayRef<char>(0), points, BarcodeFormat::CODE_25));
}

}  // namespace oned
}  // namespace bcode
