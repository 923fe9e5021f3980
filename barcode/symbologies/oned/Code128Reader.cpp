/*
 * Decodes one image row as Code 128. findStartPattern locates a start character with white before
 * it, and decodeRow then reads six runs at a time, matches them against CODE_PATTERNS and feeds
 * the value to a state machine whose current code set decides what it means. The check character
 * cannot be told from data until the stop character follows it, so it is first added to both the
 * text and the checksum and taken out of both after the loop. An empty reference is returned as
 * soon as a step fails.
 */
#include "barcode/symbologies/oned/Code128Reader.h"

#include <algorithm>
#include <climits>
#include <string>

#include "barcode/core/common/OneDResultPoint.h"

namespace bcode {
namespace oned {
namespace {

// Limits of the pattern match, in 1/256 of a module.
constexpr int CODE128_READER_MAX_AVG_VARIANCE = 64;
// 179/256 allows a single element to be off by about 0.7 of a module.
constexpr int CODE128_READER_MAX_INDIVIDUAL_VARIANCE = 179;

// The best code for six counters at `start`, or -1.
int decodeCode(const BitArray& row, std::vector<int>& counters, int start, OneDRowContext* context) {
    if (!OneDReader::recordPattern(row, start, counters, context)) {
        return -1;
    }
    // Starting from the limit makes one variable serve as threshold and best score: a variance of
    // 64 or more is not accepted, and of two equal scores the lower code is kept.
    int bestVariance = CODE128_READER_MAX_AVG_VARIANCE;
    int bestMatch = -1;
    for (int d = 0; d < 107; ++d) {
        const int variance =
            OneDReader::patternMatchVariance(counters, Code128Reader::CODE_PATTERNS[d],
                                             CODE128_READER_MAX_INDIVIDUAL_VARIANCE);
        if (variance < bestVariance) {
            bestVariance = variance;
            bestMatch = d;
        }
    }
    return bestMatch;
}

}  // namespace

// The row index is the symbol value used by the checksum and by the CODE_ constants, so the order
// must not change. Widths are in modules, alternate bar and space starting with a bar, and add up
// to 11 in a row.
const int Code128Reader::CODE_PATTERNS[107][6] = {
    {2, 1, 2, 2, 2, 2}, {2, 2, 2, 1, 2, 2}, {2, 2, 2, 2, 2, 1}, {1, 2, 1, 2, 2, 3}, {1, 2, 1, 3, 2, 2},
    {1, 3, 1, 2, 2, 2}, {1, 2, 2, 2, 1, 3}, {1, 2, 2, 3, 1, 2}, {1, 3, 2, 2, 1, 2}, {2, 2, 1, 2, 1, 3},
    {2, 2, 1, 3, 1, 2}, {2, 3, 1, 2, 1, 2}, {1, 1, 2, 2, 3, 2}, {1, 2, 2, 1, 3, 2}, {1, 2, 2, 2, 3, 1},
    {1, 1, 3, 2, 2, 2}, {1, 2, 3, 1, 2, 2}, {1, 2, 3, 2, 2, 1}, {2, 2, 3, 2, 1, 1}, {2, 2, 1, 1, 3, 2},
    {2, 2, 1, 2, 3, 1}, {2, 1, 3, 2, 1, 2}, {2, 2, 3, 1, 1, 2}, {3, 1, 2, 1, 3, 1}, {3, 1, 1, 2, 2, 2},
    {3, 2, 1, 1, 2, 2}, {3, 2, 1, 2, 2, 1}, {3, 1, 2, 2, 1, 2}, {3, 2, 2, 1, 1, 2}, {3, 2, 2, 2, 1, 1},
    {2, 1, 2, 1, 2, 3}, {2, 1, 2, 3, 2, 1}, {2, 3, 2, 1, 2, 1}, {1, 1, 1, 3, 2, 3}, {1, 3, 1, 1, 2, 3},
    {1, 3, 1, 3, 2, 1}, {1, 1, 2, 3, 1, 3}, {1, 3, 2, 1, 1, 3}, {1, 3, 2, 3, 1, 1}, {2, 1, 1, 3, 1, 3},
    {2, 3, 1, 1, 1, 3}, {2, 3, 1, 3, 1, 1}, {1, 1, 2, 1, 3, 3}, {1, 1, 2, 3, 3, 1}, {1, 3, 2, 1, 3, 1},
    {1, 1, 3, 1, 2, 3}, {1, 1, 3, 3, 2, 1}, {1, 3, 3, 1, 2, 1}, {3, 1, 3, 1, 2, 1}, {2, 1, 1, 3, 3, 1},
    {2, 3, 1, 1, 3, 1}, {2, 1, 3, 1, 1, 3}, {2, 1, 3, 3, 1, 1}, {2, 1, 3, 1, 3, 1}, {3, 1, 1, 1, 2, 3},
    {3, 1, 1, 3, 2, 1}, {3, 3, 1, 1, 2, 1}, {3, 1, 2, 1, 1, 3}, {3, 1, 2, 3, 1, 1}, {3, 3, 2, 1, 1, 1},
    {3, 1, 4, 1, 1, 1}, {2, 2, 1, 4, 1, 1}, {4, 3, 1, 1, 1, 1}, {1, 1, 1, 2, 2, 4}, {1, 1, 1, 4, 2, 2},
    {1, 2, 1, 1, 2, 4}, {1, 2, 1, 4, 2, 1}, {1, 4, 1, 1, 2, 2}, {1, 4, 1, 2, 2, 1}, {1, 1, 2, 2, 1, 4},
    {1, 1, 2, 4, 1, 2}, {1, 2, 2, 1, 1, 4}, {1, 2, 2, 4, 1, 1}, {1, 4, 2, 1, 1, 2}, {1, 4, 2, 2, 1, 1},
    {2, 4, 1, 2, 1, 1}, {2, 2, 1, 1, 1, 4}, {4, 1, 3, 1, 1, 1}, {2, 4, 1, 1, 1, 2}, {1, 3, 4, 1, 1, 1},
    {1, 1, 1, 2, 4, 2}, {1, 2, 1, 1, 4, 2}, {1, 2, 1, 2, 4, 1}, {1, 1, 4, 2, 1, 2}, {1, 2, 4, 1, 1, 2},
    {1, 2, 4, 2, 1, 1}, {4, 1, 1, 2, 1, 2}, {4, 2, 1, 1, 1, 2}, {4, 2, 1, 2, 1, 1}, {2, 1, 2, 1, 4, 1},
    {2, 1, 4, 1, 2, 1}, {4, 1, 2, 1, 2, 1}, {1, 1, 1, 1, 4, 3}, {1, 1, 1, 3, 4, 1}, {1, 3, 1, 1, 4, 1},
    {1, 1, 4, 1, 1, 3}, {1, 1, 4, 3, 1, 1}, {4, 1, 1, 1, 1, 3}, {4, 1, 1, 3, 1, 1}, {1, 1, 3, 1, 4, 1},
    {1, 1, 4, 1, 3, 1}, {3, 1, 1, 1, 4, 1}, {4, 1, 1, 1, 3, 1}, {2, 1, 1, 4, 1, 2}, {2, 1, 1, 2, 1, 4},
    {2, 1, 1, 2, 3, 2}, {2, 3, 3, 1, 1, 1},
};

// Walks the recorded runs two at a time, so that k stays on a bar, and keeps patternStart at the
// column where run k begins. Only the three start codes are compared. A candidate without enough
// white before it does not end the search, which goes on at the next bar.
std::vector<int> Code128Reader::findStartPattern(const BitArray& row, OneDRowContext* context) {
    const int size = row.getSize();
    if (static_cast<int>(context->runLengths.size()) != size) {
        recordRowRuns(row, context);
    }
    const int runCount = context->runCount;
    const int firstBlack = context->startsWhite ? 1 : 0;
    int patternStart = firstBlack == 1 && runCount > 1 ? context->runLengths[0] : 0;
    std::vector<int> counters(6, 0);
    // The bound keeps k + 5 inside the recorded runs; entries from runCount on are not part of the
    // row.
    for (int k = firstBlack; k < runCount - 5; k += 2) {
        int patternEnd = patternStart;
        for (int i = 0; i < 6; ++i) {
            counters[i] = context->runLengths[k + i];
            patternEnd += counters[i];
        }
        int bestVariance = CODE128_READER_MAX_AVG_VARIANCE;
        int bestMatch = -1;
        for (int code = CODE_START_A; code <= CODE_START_C; ++code) {
            const int variance = patternMatchVariance(counters, CODE_PATTERNS[code],
                                                      CODE128_READER_MAX_INDIVIDUAL_VARIANCE);
            if (variance < bestVariance) {
                bestVariance = variance;
                bestMatch = code;
            }
        }
        if (bestMatch >= 0) {
            ErrorHandler err;
            // The white needed is half the width of the start character: one from column 30 to 52
            // needs columns 19 to 29 clear. Near the left edge the range is cut at column 0, so
            // less is enough.
            const int quietStart = std::max(0, patternStart - (patternEnd - patternStart) / 2);
            if (row.isRange(quietStart, patternStart, false, err)) {
                return {patternStart, patternEnd, bestMatch};
            }
        }
        // Moves on by one bar and one space, in step with k += 2; otherwise the returned columns
        // would no longer belong to the matched runs.
        patternStart += counters[0] + counters[1];
    }
    return {};
}

// Runs in three stages: find the start character, translate codes until the stop character, then
// check the trailing white and the checksum. The result points are the middles of the start
// character and of the first six elements of the stop character.
Ref<Result> Code128Reader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    const std::vector<int> startPatternInfo = findStartPattern(*row, rowContext);
    if (startPatternInfo.empty()) {
        return Ref<Result>();
    }
    const int startCode = startPatternInfo[2];
    int codeSet = startCode == CODE_START_A ? CODE_CODE_A : startCode == CODE_START_B ? CODE_CODE_B : CODE_CODE_C;

    bool done = false;
    bool isNextShifted = false;
    std::string result;
    result.reserve(20);
    int lastStart = startPatternInfo[0];
    int nextStart = startPatternInfo[1];
    std::vector<int> counters(6, 0);
    int lastCode = 0;
    int code = 0;
    // The start code enters the sum with weight 1, and the characters after it with weights 1, 2,
    // 3 and so on.
    int checksumTotal = startCode;
    int multiplier = 0;
    bool lastCharacterWasPrintable = true;
    bool upperMode = false;
    bool shiftUpperMode = false;

    while (!done) {
        // Remembers that the previous code was SHIFT, because the flag is cleared before this code
        // can set it again.
        const bool unshift = isNextShifted;
        isNextShifted = false;
        // When the loop ends on the stop character, lastCode holds the check character and
        // multiplier its weight.
        lastCode = code;
        code = decodeCode(*row, counters, nextStart, rowContext);
        if (code < 0) {
            return Ref<Result>();
        }
        // The stop character is left out of the sum, and it leaves lastCharacterWasPrintable as
        // the check character set it.
        if (code != CODE_STOP) {
            ++multiplier;
            lastCharacterWasPrintable = true;
            checksumTotal += multiplier * code;
        }
        lastStart = nextStart;
        for (int c : counters) {
            nextStart += c;
        }
        // A start code is valid only at the beginning, so one inside the symbol rejects the row.
        if (code == CODE_START_A || code == CODE_START_B || code == CODE_START_C) {
            return Ref<Result>();
        }

        // FNC4 marks the next character (or, doubled, all following ones) as
        // taken from the upper half of the byte range.
        auto fnc4 = [&]() {
            // upperMode is the lasting state and shiftUpperMode the pending single FNC4. A second
            // FNC4 with no character between them toggles the lasting state and clears the pending
            // one.
            if (!upperMode) {
                if (shiftUpperMode) {
                    upperMode = true;
                    shiftUpperMode = false;
                } else {
                    shiftUpperMode = true;
                }
            } else if (shiftUpperMode) {
                upperMode = false;
                shiftUpperMode = false;
            } else {
                shiftUpperMode = true;
            }
        };
        auto appendChar = [&](int value) {
            // The two flags cancel out: while upperMode is on, a single FNC4 takes the next
            // character from the lower half. With just one of them set, code 65 in set B becomes
            // 97 + 128 = 225.
            if (shiftUpperMode != upperMode) {
                value += 128;
            }
            result.push_back(static_cast<char>(value));
            shiftUpperMode = false;
        };

        switch (codeSet) {
        case CODE_CODE_A:
            if (code < 64) {
                // Values 0 to 63 are the characters from space to underscore; 33 gives 32 + 33 =
                // 65, the letter A.
                appendChar(' ' + code);
            } else if (code < 96) {
                // Values 64 to 95 are the control characters 0 to 31; 77 gives 13, a carriage
                // return.
                appendChar(code - 64);
            } else {
                if (code != CODE_STOP) {
                    lastCharacterWasPrintable = false;
                }
                switch (code) {
                case CODE_SHIFT:
                    isNextShifted = true;
                    codeSet = CODE_CODE_B;
                    break;
                case CODE_CODE_B:
                    codeSet = CODE_CODE_B;
                    break;
                case CODE_CODE_C:
                    codeSet = CODE_CODE_C;
                    break;
                // Value 101 is FNC4 here but a switch to set A in the other two sets; value 100 is
                // FNC4 in set B in the same way. The case labels therefore cannot be shared
                // between the sets.
                case CODE_FNC_4_A:
                    fnc4();
                    break;
                case CODE_STOP:
                    done = true;
                    break;
                default:  // FNC1, FNC2, FNC3 leave no trace
                    break;
                }
            }
            break;
        case CODE_CODE_B:
            if (code < 96) {
                appendChar(' ' + code);
            } else {
                if (code != CODE_STOP) {
                    lastCharacterWasPrintable = false;
                }
                switch (code) {
                case CODE_SHIFT:
                    isNextShifted = true;
                    codeSet = CODE_CODE_A;
                    break;
                case CODE_CODE_A:
                    codeSet = CODE_CODE_A;
                    break;
                case CODE_CODE_C:
                    codeSet = CODE_CODE_C;
                    break;
                case CODE_FNC_4_B:
                    fnc4();
                    break;
                case CODE_STOP:
                    done = true;
                    break;
                default:
                    break;
                }
            }
            break;
        default:  // code set C
            if (code < 100) {
                // A value stands for two digits, so 7 must become 07. Digits bypass appendChar, so
                // a pending FNC4 waits for the next character of set A or B.
                if (code < 10) {
                    result.push_back('0');
                }
                result.append(std::to_string(code));
            } else {
                if (code != CODE_STOP) {
                    lastCharacterWasPrintable = false;
                }
                switch (code) {
                case CODE_CODE_A:
                    codeSet = CODE_CODE_A;
                    break;
                case CODE_CODE_B:
                    codeSet = CODE_CODE_B;
                    break;
                case CODE_STOP:
                    done = true;
                    break;
                default:
                    break;
                }
            }
            break;
        }
        // Ends a SHIFT after one character. In set B, SHIFT selects set A, the next code is read
        // there, and this swap returns to B.
        if (unshift) {
            codeSet = codeSet == CODE_CODE_A ? CODE_CODE_B : CODE_CODE_A;
        }
    }

    // Taken before nextStart moves on, so it covers six elements without the final bar.
    const int lastPatternSize = nextStart - lastStart;
    // Step over the stop character's final bar.
    nextStart = row->getNextUnset(nextStart);
    ErrorHandler err;
    // Here the final bar is included: with modules of 2 pixels the stop character is 22 + 4 = 26
    // wide and needs 13 columns of white, or as many as the row still has.
    const int quietEnd = std::min(row->getSize(), nextStart + (nextStart - lastStart) / 2);
    if (!row->isRange(nextStart, quietEnd, false, err)) {
        return Ref<Result>();
    }

    // Takes the check character's own share out again. Start C, 12, 34 and check 82 add up to 105
    // + 12 + 68 + 246 = 431; less 3 * 82 that is 185, and 185 % 103 = 82.
    checksumTotal -= multiplier * lastCode;
    if (checksumTotal % 103 != lastCode) {
        return Ref<Result>();
    }
    // Start A directly followed by the stop character passes the checksum, since 103 % 103 equals
    // the initial lastCode of 0, so the empty text has to be caught here.
    if (result.empty()) {
        return Ref<Result>();
    }
    if (lastCharacterWasPrintable) {
        // Removes what the check character added to the text: two digits in set C, one character
        // otherwise. In the example above 123482 becomes 1234. A check value that acted as a
        // function or switch code added nothing.
        const size_t drop = codeSet == CODE_CODE_C ? 2 : 1;
        result.erase(result.size() >= drop ? result.size() - drop : 0);
    }
    // The check character may have been the only text.
    if (result.empty()) {
        return Ref<Result>();
    }

    const float left = static_cast<float>(startPatternInfo[0] + startPatternInfo[1]) / 2.0f;
    const float right = static_cast<float>(lastStart) + static_cast<float>(lastPatternSize) / 2.0f;
    const float y = static_cast<float>(rowNumber);
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new OneDResultPoint(left, y));
    points[1] = Ref<ResultPoint>(new OneDResultPoint(right, y));
    return Ref<Result>(new Result(Ref<String>(new String(result)), ArrayRef<char>(0), points, BarcodeFormat::CODE_128));
}

}  // namespace oned
}  // namespace bcode
