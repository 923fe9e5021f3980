/*
 * Turns one row into a checked text: it finds a start guard with white before it, lets the
 * subclass read the digits in decodeMiddle, finds the end guard with white after it and verifies
 * the check digit. Guards are searched over the run lengths in the row context, while digits are
 * matched at pixel offsets and remembered in that context's digit cache. The context must
 * therefore describe the current row, and the cache must be reset before another row's digits are
 * read. A step that fails ends the row with an empty result.
 */
#include "barcode/symbologies/oned/UPCEANReader.h"

#include <algorithm>
#include <climits>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/OneDResultPoint.h"

namespace bcode {
namespace oned {
namespace {

// Limits of the pattern match, in 1/256 of a module.
constexpr int UPCEAN_READER_MAX_AVG_VARIANCE = 122;
constexpr int UPCEAN_READER_MAX_INDIVIDUAL_VARIANCE = 179;

// Entries 10 to 19 are the set-A widths back to front: digit 0 is {3, 2, 1, 1} at index 0 and {1,
// 1, 2, 3} at index 10.
std::vector<std::vector<int>> buildLgPatterns() {
    std::vector<std::vector<int>> patterns = UPCEANReader::L_DIGIT_PATTERNS;
    for (const std::vector<int>& l : UPCEANReader::L_DIGIT_PATTERNS) {
        patterns.emplace_back(l.rbegin(), l.rend());
    }
    return patterns;
}

}  // namespace

const std::vector<int> UPCEANReader::START_END_GUARD = {1, 1, 1};
const std::vector<int> UPCEANReader::MIDDLE_GUARD = {1, 1, 1, 1, 1};
const std::vector<std::vector<int>> UPCEANReader::L_DIGIT_PATTERNS = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
};
// Must stay below L_DIGIT_PATTERNS: statics of one source file are initialized in order of
// definition, and buildLgPatterns copies that table.
const std::vector<std::vector<int>> UPCEANReader::LG_DIGIT_PATTERNS = buildLgPatterns();

UPCEANReader::UPCEANReader() = default;

Ref<Result> UPCEANReader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    ErrorHandler err;
    const GuardRange startGuard = findStartGuardPattern(*row, rowContext, err);
    if (err.failed() || !startGuard.found) {
        return Ref<Result>();
    }
    return decodeRow(rowNumber, row, startGuard);
}

Ref<Result> UPCEANReader::decodeRow(int rowNumber, Ref<BitArray> row, const GuardRange& startGuard) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    // The buffer is a member reused from row to row, and decodeMiddle may append to it, so digits
    // left by an earlier attempt would end up in this text.
    resultBuffer.clear();
    const int endStart = decodeMiddle(*row, startGuard, resultBuffer);
    if (endStart < 0) {
        return Ref<Result>();
    }
    const GuardRange endRange = decodeEnd(*row, endStart);
    if (!endRange.found) {
        return Ref<Result>();
    }
    // White after the symbol of at least the end guard's width, inside the row.
    const int end = endRange.end;
    // An end guard at [200, 206) needs white up to pixel 212, and 212 must itself lie inside the
    // row, so a row 212 pixels wide is turned down and one of 213 can pass.
    const int quietEnd = end + (end - endRange.start);
    ErrorHandler err;
    if (quietEnd >= row->getSize() || !row->isRange(end, quietEnd, false, err)) {
        return Ref<Result>();
    }
    // Eight digits is the shortest complete text. This also drops a UPC-E reading whose parity
    // mask matched nothing, because its six digits then stay without number system and check
    // digit.
    if (resultBuffer.size() < 8) {
        return Ref<Result>();
    }
    Ref<String> text(new String(resultBuffer));
    if (!checkChecksum(text)) {
        return Ref<Result>();
    }
    // The two result points sit at the centres of the start and end guards, on the row's own y.
    const float left = static_cast<float>(startGuard.start + startGuard.end) * 0.5f;
    const float right = static_cast<float>(endRange.start + endRange.end) * 0.5f;
    const float y = static_cast<float>(rowNumber);
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new OneDResultPoint(left, y));
    points[1] = Ref<ResultPoint>(new OneDResultPoint(right, y));
    return Ref<Result>(new Result(text, ArrayRef<char>(0), points, getBarcodeFormat()));
}

GuardRange UPCEANReader::decodeEnd(const BitArray& row, int endStart) {
    return findGuardPattern(row, endStart, false, START_END_GUARD, rowContext);
}

// Weights alternate 3 and 1 leftwards from the digit before the check digit, so the same code
// serves any length. For 96385074 the first loop sums 7 + 5 + 3 + 9 = 24, tripled to 72; the
// second adds 4 + 0 + 8 + 6 = 18, and 90 is a multiple of 10.
bool UPCEANReader::checkChecksum(Ref<String> text) {
    if (text.empty()) {
        return false;
    }
    const std::string& s = text->getText();
    const int length = static_cast<int>(s.size());
    if (length == 0) {
        return false;
    }
    int sum = 0;
    for (int i = length - 2; i >= 0; i -= 2) {
        const int digit = s[static_cast<size_t>(i)] - '0';
        if (digit < 0 || digit > 9) {
            return false;
        }
        sum += digit;
    }
    sum *= 3;
    for (int i = length - 1; i >= 0; i -= 2) {
        const int digit = s[static_cast<size_t>(i)] - '0';
        if (digit < 0 || digit > 9) {
            return false;
        }
        sum += digit;
    }
    return sum % 10 == 0;
}

// The check digit is absent here, so weight 3 starts at the last character: 9638507 gives 72 + 14
// = 86 and check digit 4. A null or empty string gives 0.
int UPCEANReader::computeCheckDigit(Ref<String> digits) {
    if (digits.empty()) {
        return 0;
    }
    const std::string& s = digits->getText();
    const int length = static_cast<int>(s.size());
    int sum = 0;
    for (int i = length - 1; i >= 0; i -= 2) {
        const int digit = s[static_cast<size_t>(i)] - '0';
        if (digit < 0 || digit > 9) {
            return -1;
        }
        sum += digit;
    }
    sum *= 3;
    for (int i = length - 2; i >= 0; i -= 2) {
        const int digit = s[static_cast<size_t>(i)] - '0';
        if (digit < 0 || digit > 9) {
            return -1;
        }
        sum += digit;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of 10.
    return (10 - sum % 10) % 10;
}

GuardRange UPCEANReader::findStartGuardPattern(const BitArray& row, OneDRowContext* context, ErrorHandler& err) {
    int nextStart = 0;
    std::vector<int> counters(START_END_GUARD.size(), 0);
    while (true) {
        std::fill(counters.begin(), counters.end(), 0);
        const GuardRange range = findGuardPattern(row, nextStart, false, START_END_GUARD, counters, context);
        if (!range.found) {
            return range;
        }
        // A guard at [30, 36) needs white over [24, 30). One at [3, 9) would need pixels left of
        // the row, so it is passed over and the search goes on from its end.
        const int quietStart = range.start - (range.end - range.start);
        if (quietStart >= 0) {
            const bool quiet = row.isRange(quietStart, range.start, false, err);
            // When isRange fails, the range comes back with found still true, so callers must test
            // the handler as well.
            if (err.failed() || quiet) {
                return range;
            }
        }
        nextStart = range.end;
    }
}

GuardRange UPCEANReader::findGuardPattern(const BitArray& row, int rowOffset, bool whiteFirst,
                                          const std::vector<int>& pattern, OneDRowContext* context) {
    std::vector<int> counters(pattern.size(), 0);
    return findGuardPattern(row, rowOffset, whiteFirst, pattern, counters, context);
}

GuardRange UPCEANReader::findGuardPattern(const BitArray& row, int rowOffset, bool whiteFirst,
                                          const std::vector<int>& pattern, std::vector<int>& counters,
                                          OneDRowContext* context) {
    GuardRange range;
    const int size = row.getSize();
    // Only the sizes are compared: a context that still holds another row of the same width passes
    // this test, so the runs of each new row must be recorded before the search.
    if (static_cast<int>(context->runLengths.size()) != size) {
        recordRowRuns(row, context);
    }
    const int n = static_cast<int>(pattern.size());
    if (rowOffset < 0 || n == 0 || static_cast<int>(counters.size()) != n) {
        return range;
    }
    int patternStart = whiteFirst ? row.getNextUnset(rowOffset) : row.getNextSet(rowOffset);
    if (patternStart >= size) {
        return range;
    }
    const int runCount = context->runCount;
    if (runCount < 1) {
        return range;
    }
    // The run holding the pattern start (callers pass run starts, where it is
    // the run beginning there); the first counter is what remains of it.
    const auto first = context->runStarts.begin();
    // upper_bound gives the first run that begins after patternStart, so the one before it holds
    // that pixel. With run starts 0, 10, 12, 14 and patternStart 12 it gives index 3, hence k = 2.
    int k = static_cast<int>(std::upper_bound(first, first + runCount, patternStart) - first) - 1;
    k = std::clamp(k, 0, runCount - 1);
    const int runKEnd = k + 1 < runCount ? context->runStarts[k + 1] : size;
    // Steps of two keep the first run in the wanted colour, and the bound keeps j + n - 1 below
    // runCount.
    for (int j = k; j < runCount - n + 1; j += 2) {
        int sum = 0;
        for (int i = 0; i < n; ++i) {
            counters[i] = (j == k && i == 0) ? runKEnd - patternStart : context->runLengths[j + i];
            sum += counters[i];
        }
        if (patternMatchVariance(counters, pattern,
                                 UPCEAN_READER_MAX_INDIVIDUAL_VARIANCE) < UPCEAN_READER_MAX_AVG_VARIANCE) {
            range.start = patternStart;
            range.end = patternStart + sum;
            range.found = true;
            return range;
        }
        // A one-run pattern has no second counter, so the run of the other colour is taken from
        // the context.
        if (n < 2) {
            patternStart += counters[0];
            if (j + 1 < runCount) {
                patternStart += context->runLengths[j + 1];
            }
        } else {
            // Moves patternStart to the beginning of run j + 2, in step with the loop. This holds
            // on the first pass too, where counters[0] is only the rest of run k.
            patternStart += counters[0] + counters[1];
        }
    }
    return range;
}

DigitMatch UPCEANReader::decodeDigit(const BitArray& row, std::vector<int>& counters, int rowOffset,
                                     const std::vector<std::vector<int>>& patterns, OneDRowContext* context) {
    DigitMatch match;
    const size_t tableSize = patterns.size();
    if (tableSize != 10 && tableSize != 20) {
        diagnostic("******************** ERROR HERE!!");
        match.bestMatch = -100;
        match.width = -100;
        return match;
    }
    const bool lg = tableSize == 20;
    DigitCacheEntry* entry = nullptr;
    if (rowOffset >= 0 && static_cast<size_t>(rowOffset) < context->digitCache.size()) {
        entry = &context->digitCache[static_cast<size_t>(rowOffset)];
        const int stored = lg ? entry->bestLG : entry->bestL;
        // A stored -1 counts as an answer, so an offset known to match nothing is not measured
        // again. On a hit the counters are left untouched, and callers must rely on the returned
        // width.
        if (stored >= -1 && entry->width >= 0) {
            match.bestMatch = stored;
            match.width = entry->width;
            return match;
        }
    }
    // Nothing is cached when the runs cannot be recorded; the match keeps width 0.
    if (!recordPattern(row, rowOffset, counters, context)) {
        match.bestMatch = -1;
        return match;
    }
    int width = 0;
    for (int c : counters) {
        width += c;
    }
    // Starting from the limit means an entry must beat it to count as a match at all; on a tie the
    // lower index stays.
    int bestVariance = UPCEAN_READER_MAX_AVG_VARIANCE;
    int best = -1;
    for (size_t i = 0; i < tableSize; ++i) {
        const int variance = patternMatchVariance(counters, patterns[i], UPCEAN_READER_MAX_INDIVIDUAL_VARIANCE);
        if (variance < bestVariance) {
            bestVariance = variance;
            best = static_cast<int>(i);
        }
    }
    match.bestMatch = best;
    match.width = width;
    // Only the slot of the table just searched is filled. The other stays at -2, which is why a
    // lookup tests the slot as well as the shared width.
    if (entry != nullptr) {
        (lg ? entry->bestLG : entry->bestL) = best;
        entry->width = width;
    }
    return match;
}

// The cache grows but does not shrink, and it is cleared over its full length, so no entry of a
// wider earlier row survives.
void UPCEANReader::resetDigitCache(const BitArray& row, OneDRowContext* context) {
    const size_t size = static_cast<size_t>(row.getSize());
    if (context->digitCache.size() < size) {
        context->digitCache.resize(size);
    }
    std::fill(context->digitCache.begin(), context->digitCache.end(), DigitCacheEntry{});
}

}  // namespace oned
}  // namespace bcode
