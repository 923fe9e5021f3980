/*
 * Decodes one pixel row as Code 39 text. The row's black and white runs, shared through the row
 * context, are searched for a start asterisk; from its end on, nine runs at a time become a
 * narrow/wide pattern that is looked up in the encoding table, until another asterisk closes the
 * text. The context has to be set before a row is decoded. The counters and the text buffer are
 * members reused from row to row, so one reader cannot decode two rows at once.
 */
#include "barcode/symbologies/oned/Code39Reader.h"

#include <algorithm>
#include <climits>

#include "barcode/core/common/OneDResultPoint.h"

namespace bcode {
namespace oned {

const std::string Code39Reader::ALPHABET_STRING = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";

// An entry's index is also its character's index in the alphabet string, so the two must change
// together. 0x034 is 000110100: the fourth, fifth and seventh elements are wide.
const int Code39Reader::CHARACTER_ENCODINGS[44] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064,  // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C,  // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016,  // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4, 0x094,  // U-*
    0x0A8, 0x0A2, 0x08A, 0x02A,                                            // $ / + %
};

Code39Reader::Code39Reader() : counters(9, 0) { decodeRowResult.reserve(20); }

// Raises the narrow limit from one occurring width to the next until exactly three runs are wider,
// so no fixed threshold is needed. Widths 2 5 2 2 6 2 5 2 2 have three runs above limit 2, which
// set bits 7, 4 and 2 and give 0x094.
int Code39Reader::toNarrowWidePattern(const std::vector<int>& counters) {
    const int numCounters = static_cast<int>(counters.size());
    int maxNarrowCounter = 0;
    int wideCounters = 0;
    do {
        int minCounter = INT_MAX;
        // By index: the range loop's iterators would give every call a
        // checked stack frame in the sanitizer build, and rows call this at
        // every position.
        for (int i = 0; i < numCounters; ++i) {
            const int counter = counters[i];
            if (counter < minCounter && counter > maxNarrowCounter) {
                minCounter = counter;
            }
        }
        // Met when no width is positive, or the vector is empty. Later passes find a width,
        // because they run only while more than three runs exceed the limit.
        if (minCounter == INT_MAX) {
            return -1;
        }
        maxNarrowCounter = minCounter;
        wideCounters = 0;
        int totalWideCountersWidth = 0;
        int pattern = 0;
        for (int i = 0; i < numCounters; ++i) {
            const int counter = counters[i];
            if (counter > maxNarrowCounter) {
                pattern |= 1 << (numCounters - 1 - i);
                ++wideCounters;
                totalWideCountersWidth += counter;
            }
        }
        if (wideCounters == 3) {
            // No single wide element may be as wide as the other two together.
            for (int i = 0; i < numCounters; ++i) {
                const int counter = counters[i];
                // Wide runs of 4, 4 and 7 pass, as 14 is below 15; 4, 4 and 8 fail, as 16 reaches
                // 16.
                if (counter > maxNarrowCounter && counter * 2 >= totalWideCountersWidth) {
                    return -1;
                }
            }
            return pattern;
        }
    } while (wideCounters > 3);
    // Equal widths cross the limit together, so the count can jump past three: 2 2 2 2 2 5 5 6 6
    // has four wide runs at limit 2 but two at limit 5.
    return -1;
}

// Slides a nine-run window over the row, one bar and space at a time, with `patternStart` kept as
// the pixel offset of the window's first run. `counters` must hold at least nine entries; on
// success they are left with the asterisk's widths.
std::vector<int> Code39Reader::findAsteriskPattern(const BitArray& row, std::vector<int>& counters,
                                                   OneDRowContext* context) {
    const int size = row.getSize();
    // Only the lengths are compared, so a context of the row's size is taken to describe this very
    // row.
    if (static_cast<int>(context->runLengths.size()) != size) {
        recordRowRuns(row, context);
    }
    const int runCount = context->runCount;
    const int firstBlack = context->startsWhite ? 1 : 0;
    // A leading white run is stepped over, so the offset starts at the first bar.
    int patternStart = firstBlack == 1 && runCount > 1 ? context->runLengths[0] : 0;
    const int32_t* const runs = context->runLengths.data();
    for (int k = firstBlack; k < runCount - 8; k += 2) {
        // The start character's wide elements are its second, fifth and
        // seventh: it can only be read here when each of those is wider
        // than all six others. Most positions of a busy row fail this, and
        // the full narrow/wide reading is then not needed.
        const int32_t* const window = runs + k;
        int32_t narrowest = window[1];
        if (window[4] < narrowest) {
            narrowest = window[4];
        }
        if (window[6] < narrowest) {
            narrowest = window[6];
        }
        if (window[0] >= narrowest || window[2] >= narrowest || window[3] >= narrowest || window[5] >= narrowest ||
            window[7] >= narrowest || window[8] >= narrowest) {
            patternStart += window[0] + window[1];
            continue;
        }
        int patternEnd = patternStart;
        for (int i = 0; i < 9; ++i) {
            counters[i] = runs[k + i];
            patternEnd += counters[i];
        }
        if (toNarrowWidePattern(counters) == ASTERISK_ENCODING) {
            ErrorHandler err;
            // The white margin asked for is half the pattern's width, cut off at the row's left
            // edge: a 26-pixel pattern at 40 is checked from 27, one at 5 from 0.
            const int quietStart = std::max(0, patternStart - (patternEnd - patternStart) / 2);
            if (row.isRange(quietStart, patternStart, false, err)) {
                return {patternStart, patternEnd};
            }
        }
        patternStart += counters[0] + counters[1];
    }
    return {};
}

Ref<Result> Code39Reader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    decodeRowResult.clear();
    const std::vector<int> start = findAsteriskPattern(*row, counters, rowContext);
    if (start.empty()) {
        return Ref<Result>();
    }
    int nextStart = row->getNextSet(start[1]);
    const int end = row->getSize();
    int lastStart = nextStart;
    char decodedChar = 0;
    do {
        if (!recordPattern(*row, nextStart, counters, rowContext)) {
            return Ref<Result>();
        }
        const int pattern = toNarrowWidePattern(counters);
        if (pattern < 0) {
            return Ref<Result>();
        }
        const int* found = std::find(std::begin(CHARACTER_ENCODINGS), std::end(CHARACTER_ENCODINGS), pattern);
        if (found == std::end(CHARACTER_ENCODINGS)) {
            return Ref<Result>();
        }
        decodedChar = ALPHABET_STRING[static_cast<size_t>(found - std::begin(CHARACTER_ENCODINGS))];
        // The closing asterisk is stored as well and taken off after the loop; the start asterisk
        // never gets in.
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
    // A stop that is not at the row's end needs white of half its width after it.
    const int whiteSpaceAfterEnd = nextStart - lastStart - lastPatternSize;
    // After a 26-pixel stop, 13 white pixels are enough and 12 are not.
    if (nextStart != end && whiteSpaceAfterEnd * 2 < lastPatternSize) {
        return Ref<Result>();
    }
    if (decodeRowResult.empty()) {
        return Ref<Result>();
    }
    const float left = static_cast<float>(start[0] + start[1]) / 2.0f;
    // `lastStart` is the stop asterisk's first pixel, so both points lie at the middle of an
    // asterisk.
    const float right = static_cast<float>(lastStart) + static_cast<float>(lastPatternSize) / 2.0f;
    const float y = static_cast<float>(rowNumber);
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new OneDResultPoint(left, y));
    points[1] = Ref<ResultPoint>(new OneDResultPoint(right, y));
    return Ref<Result>(
        new Result(Ref<String>(new String(decodeRowResult)), ArrayRef<char>(0), points, BarcodeFormat::CODE_39));
}

}  // namespace oned
}  // namespace bcode
