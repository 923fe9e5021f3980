/*
 * Decodes one image row as Codabar. decodeRow turns the row into a list of run lengths, looks for
 * a start character, reads characters eight counters at a time up to a stop character, then checks
 * the stripe widths of the whole symbol before it builds the text. White runs sit at even indexes
 * of the counters and bars at odd ones, so a character begins at an odd position. The counters and
 * the characters read are members that the next row overwrites, so one reader cannot decode two
 * rows at once.
 */
#include "barcode/symbologies/oned/CodaBarReader.h"

#include <algorithm>
#include <climits>

#include "barcode/core/common/OneDResultPoint.h"

namespace bcode {
namespace oned {

const std::string CodaBarReader::CODABAR_ALPHABET = "0123456789-$:/.+ABCD";
const int CodaBarReader::CODABAR_ENCODINGS[20] = {
    0x003, 0x006, 0x009, 0x060, 0x012, 0x042, 0x021, 0x024, 0x030, 0x048,  // 0-9
    0x00C, 0x018, 0x045, 0x051, 0x054, 0x015,                              // -$:/.+
    0x01A, 0x029, 0x00B, 0x00E,                                            // A-D
};
const std::string CodaBarReader::CODABAR_START_END = "ABCD";

namespace {

// The character of each seven-element pattern (-1 for none), so that a
// position, which busy rows read at every run, needs no search of the
// encodings.
struct PatternTable {
    // Seven bits give values 0 to 127, so a pattern built by toNarrowWidePattern cannot fall
    // outside the table.
    int character[128];
};

PatternTable makePatternTable() {
    PatternTable table{};
    for (int& character : table.character) {
        character = -1;
    }
    for (int i = 0; i < 20; ++i) {
        table.character[CodaBarReader::CODABAR_ENCODINGS[i]] = i;
    }
    return table;
}

// CODABAR_ENCODINGS is initialised from constants, so it is already filled when this dynamic
// initialiser reads it.
const PatternTable kPatternTable = makePatternTable();
const int* const kCharacterOfPattern = kPatternTable.character;

}  // namespace

// While counterLength is 0, toNarrowWidePattern rejects any position, whatever the 80 initial
// entries hold.
CodaBarReader::CodaBarReader() : counters(80, 0), counterLength(0) {}

void CodaBarReader::setCounters(const BitArray& row) {
    if (static_cast<int>(rowContext->runLengths.size()) != row.getSize()) {
        recordRowRuns(row, rowContext);
    }
    counters.clear();
    // A row that starts black loses its first bar, which keeps white runs at even indexes;
    // decodeRow adds that bar's width back when it computes columns.
    for (int k = rowContext->startsWhite ? 0 : 1; k < rowContext->runCount; ++k) {
        counters.push_back(rowContext->runLengths[k]);
    }
    counterLength = static_cast<int>(counters.size());
}

int CodaBarReader::toNarrowWidePattern(int position) const {
    // The run after the seventh element must exist too. decodeRow relies on this when it reads the
    // gap behind a character without a bounds check of its own.
    if (position < 0 || position + 7 >= counterLength) {
        return -1;
    }
    // Plain if statements rather than std::min and std::max, whose reference
    // arguments give every call a checked stack frame in the sanitizer
    // build; rows call this at every position. A conditional choosing
    // between two variables (a < b ? a : b) is compiled as a choice of their
    // addresses, which has the same cost.
    int maxBar = 0;
    int minBar = INT_MAX;
    for (int j = position; j < position + 7; j += 2) {
        const int counter = counters[j];
        if (counter > maxBar) {
            maxBar = counter;
        }
        if (counter < minBar) {
            minBar = counter;
        }
    }
    // Bars and spaces get separate thresholds, halfway between their narrowest and widest. Widths
    // 2 2 2 2 2 5 5 have bars 2 2 2 5 and spaces 2 2 5, so both thresholds are 3 and the pattern
    // is 0000011, the character 0. Equal widths all count as narrow, as none exceeds the
    // threshold.
    const int thresholdBar = (minBar + maxBar) / 2;
    int maxSpace = 0;
    int minSpace = INT_MAX;
    for (int j = position + 1; j < position + 7; j += 2) {
        const int counter = counters[j];
        if (counter > maxSpace) {
            maxSpace = counter;
        }
        if (counter < minSpace) {
            minSpace = counter;
        }
    }
    const int thresholdSpace = (minSpace + maxSpace) / 2;

    int pattern = 0;
    for (int i = 0; i < 7; ++i) {
        const int threshold = (i & 1) == 0 ? thresholdBar : thresholdSpace;
        pattern <<= 1;
        if (counters[position + i] > threshold) {
            pattern |= 1;
        }
    }
    return kCharacterOfPattern[pattern];
}

void CodaBarReader::validatePattern(int start, ErrorHandler& err) const {
    int sizes[4] = {0, 0, 0, 0};
    int counts[4] = {0, 0, 0, 0};
    const int end = static_cast<int>(decodeRowResult.size()) - 1;

    // Sums the widths of each stripe category over the symbol.
    int pos = start;
    for (int i = 0; i <= end; ++i) {
        const int pattern = CODABAR_ENCODINGS[static_cast<int>(decodeRowResult[static_cast<size_t>(i)])];
        for (int j = 6; j >= 0; --j) {
            // Category 0 is a narrow bar, 1 a narrow space, 2 a wide bar and 3 a wide space.
            const int category = (j & 1) + ((pattern >> (6 - j)) & 1) * 2;
            sizes[category] += counters[pos + j];
            ++counts[category];
        }
        pos += 8;
    }
    // The averages below divide by these counts, so a symbol that lacks one of the categories is
    // refused first.
    for (int category = 0; category < 4; ++category) {
        if (counts[category] == 0) {
            err = NotFoundErrorHandler("NotFoundErrorHandler");
            return;
        }
    }

    int maxes[4];
    int mins[4];
    for (int i = 0; i < 2; ++i) {
        mins[i] = 0;
        // Widths are scaled by 256 to keep fractions. The border between narrow and wide is the
        // middle of the two averages: narrow 2 and wide 5 give (512 + 1280) / 2 = 896, or 3.5
        // pixels.
        mins[i + 2] = ((sizes[i] << 8) / counts[i] + (sizes[i + 2] << 8) / counts[i + 2]) >> 1;
        maxes[i] = mins[i + 2];
        // The upper limit for wide stripes is about twice their average: three that total 15
        // pixels give (7680 + 384) / 3 = 2688, or 10.5 pixels.
        maxes[i + 2] = (sizes[i + 2] * 512 + 384) / counts[i + 2];
    }

    pos = start;
    for (int i = 0; i <= end; ++i) {
        const int pattern = CODABAR_ENCODINGS[static_cast<int>(decodeRowResult[static_cast<size_t>(i)])];
        for (int j = 6; j >= 0; --j) {
            const int category = (j & 1) + ((pattern >> (6 - j)) & 1) * 2;
            const int size = counters[pos + j] << 8;
            if (size < mins[category] || size > maxes[category]) {
                err = NotFoundErrorHandler("NotFoundErrorHandler");
                return;
            }
        }
        pos += 8;
    }
}

Ref<Result> CodaBarReader::decodeRow(int rowNumber, Ref<BitArray> row) {
    if (row.empty() || rowContext == nullptr) {
        return Ref<Result>();
    }
    setCounters(*row);

    // The start character: preceded by white of at least half its width,
    // unless it follows the row's first white run directly.
    int startOffset = -1;
    for (int i = 1; i < counterLength; i += 2) {
        const int charOffset = toNarrowWidePattern(i);
        // The sign test must come first, since -1 would index outside the alphabet.
        if (charOffset < 0 || CODABAR_START_END.find(CODABAR_ALPHABET[static_cast<size_t>(charOffset)]) ==
                                  std::string::npos) {
            continue;
        }
        int patternSize = 0;
        for (int j = i; j < i + 7; ++j) {
            patternSize += counters[j];
        }
        if (i == 1 || counters[i - 1] >= patternSize / 2) {
            startOffset = i;
            break;
        }
    }
    if (startOffset < 0) {
        return Ref<Result>();
    }

    int nextStart = startOffset;
    decodeRowResult.clear();
    do {
        const int charOffset = toNarrowWidePattern(nextStart);
        if (charOffset < 0) {
            return Ref<Result>();
        }
        // Alphabet indexes are stored here, not characters; validatePattern uses them to look up
        // the encodings, so the translation to text has to wait until after it.
        decodeRowResult.push_back(static_cast<char>(charOffset));
        nextStart += 8;
        // The size test keeps the start character, which comes from the same set A to D, from
        // ending the loop at once.
        if (decodeRowResult.size() > 1 &&
            CODABAR_START_END.find(CODABAR_ALPHABET[static_cast<size_t>(charOffset)]) != std::string::npos) {
            break;
        }
    } while (nextStart < counterLength);

    // White after the stop character, unless the row ends there.
    const int trailingWhitespace = counters[static_cast<size_t>(nextStart - 1)];
    int lastPatternSize = 0;
    // Offsets -8 to -2 are the seven elements of the last character; -1 is the gap after it.
    for (int i = -8; i < -1; ++i) {
        lastPatternSize += counters[static_cast<size_t>(nextStart + i)];
    }
    if (nextStart < counterLength && trailingWhitespace < lastPatternSize / 2) {
        return Ref<Result>();
    }

    ErrorHandler err;
    validatePattern(startOffset, err);
    if (err.failed()) {
        return Ref<Result>();
    }

    std::string text = decodeRowResult;
    for (char& c : text) {
        c = CODABAR_ALPHABET[static_cast<size_t>(c)];
    }
    // The loop also ends when the counters run out, so the last character need not be a stop
    // character.
    if (CODABAR_START_END.find(text.front()) == std::string::npos ||
        CODABAR_START_END.find(text.back()) == std::string::npos) {
        return Ref<Result>();
    }
    // At least two characters must remain between start and stop: A1B is refused, A12B gives 12.
    if (text.size() <= 3) {
        return Ref<Result>();
    }
    text.pop_back();
    text.erase(0, 1);

    // Counters begin at the row's first white run; points are image columns.
    const int firstWhite = rowContext->startsWhite ? 0 : rowContext->runLengths[0];
    int runningCount = firstWhite;
    for (int i = 0; i < startOffset; ++i) {
        runningCount += counters[static_cast<size_t>(i)];
    }
    const float left = static_cast<float>(runningCount);
    // Stopping before nextStart - 1 leaves out the gap, so the right point is the column just past
    // the last bar.
    for (int i = startOffset; i < nextStart - 1; ++i) {
        runningCount += counters[static_cast<size_t>(i)];
    }
    const float right = static_cast<float>(runningCount);
    const float y = static_cast<float>(rowNumber);
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new OneDResultPoint(left, y));
    points[1] = Ref<ResultPoint>(new OneDResultPoint(right, y));
    return Ref<Result>(new Result(Ref<String>(new String(text)), ArrayRef<char>(0), points, BarcodeFormat::CODABAR));
}

}  // namespace oned
}  // namespace bcode
