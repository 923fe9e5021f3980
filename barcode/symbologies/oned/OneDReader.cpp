/*
 * Drives the row readers over an image and gives them their shared run-length tools. Rows are
 * taken from the middle outwards; for each, the context is filled with the row's runs, and the
 * subclass's `decodeRow` is tried forwards and, where needed, on the mirrored row. Short texts
 * count only once they have been read twice. The pattern helpers work on the context's runs
 * instead of single pixels, so context and row must describe the same pixels and be reversed
 * together.
 */
#include "barcode/symbologies/oned/OneDReader.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace oned {
namespace {

// Rows read per decode without the thorough hint.
constexpr int QUICK_ROW_LIMIT = 15;

// A result read from the mirrored row has its points in the mirrored row's
// coordinates; callers want image coordinates. Points are run boundaries or
// midpoints between them, so x maps to width - x.
void mirrorPoints(Ref<Result>& result, int width) {
    ArrayRef<Ref<ResultPoint>>& points = result->getResultPoints();
    for (int i = 0; i < points.size(); ++i) {
        if (!points[i].empty()) {
            points[i]->setX(static_cast<float>(width) - points[i]->getX());
        }
    }
}

// Fills the context from the matrix's cached runs of row y.
void fillContextFromMatrix(BitMatrix& matrix, int y, OneDRowContext& context) {
    const int width = matrix.getWidth();
    // Sized to the row's width, not the run count: the readers compare this size with the row's to
    // decide whether the runs must be recorded again.
    context.runLengths.assign(static_cast<size_t>(width), 0);
    context.runStarts.assign(static_cast<size_t>(width), 0);
    const int count = std::min<int>(matrix.getRunCount(y), width);
    // Only the row's own runs: the cache's entries past the run count are
    // never written and carry nothing.
    const BitMatrix::RunValue* lengths = matrix.getRunLengths(y);
    const BitMatrix::RunValue* starts = matrix.getRunStarts(y);
    std::copy(lengths, lengths + count, context.runLengths.begin());
    std::copy(starts, starts + count, context.runStarts.begin());
    context.runCount = count;
    context.startsWhite = matrix.rowStartsWhite(y);
}

}  // namespace

OneDReader::OneDReader() : rowContext(nullptr), lockedReaderIndex(-1), readerLocked(false) {}

void OneDReader::setContext(OneDRowContext* context) { rowContext = context; }

// Failure shows only as an empty result; the reason stays in the local `err`.
Ref<Result> OneDReader::decode(Ref<BinaryBitmap> image, ReaderHints hints, TimingList* /*timings*/) {
    ErrorHandler err;
    Ref<Result> result = doDecode(image, hints, err);
    if (result.empty()) {
        err.reset();
    }
    return result;
}

Ref<Result> OneDReader::doDecode(Ref<BinaryBitmap> image, const ReaderHints& hints, ErrorHandler& err) {
    if (image.empty() || rowContext == nullptr) {
        err = NotFoundErrorHandler("NotFoundErrorHandler");
        return Ref<Result>();
    }
    const int width = image->getWidth();
    const int height = image->getHeight();
    if (width < 1 || height < 1) {
        err = NotFoundErrorHandler("NotFoundErrorHandler");
        return Ref<Result>();
    }
    Ref<BitArray> row(new BitArray(width));

    const int middle = height >> 1;
    const bool thorough = hints.isThorough();
    // A height of 480 gives a step of 15 rows, or of 1 row in thorough mode; images too low for
    // the shift still move by one row.
    const int rowStep = std::max(1, height >> (thorough ? 8 : 5));
    const int maxLines = thorough ? height : QUICK_ROW_LIMIT;

    // Texts and direction found in an earlier image must not count towards this one.
    readTexts.clear();
    lockedReaderIndex = -1;
    readerLocked = false;
    int lastDirection = -1;

    Ref<BitMatrix> matrix = image->getBlackMatrix(err);
    if (err.failed()) {
        return Ref<Result>();
    }
    if (matrix.empty()) {
        // A binarizer without a matrix and without a reason: still a failure.
        err = NotFoundErrorHandler("NotFoundErrorHandler");
        return Ref<Result>();
    }
    // Has to come before the row loop, which copies each row's runs from these caches.
    matrix->initRunCaches();

    for (int x = 0; x < maxLines; ++x) {
        const int steps = (x + 1) >> 1;
        const bool above = (x & 1) != 0;
        // x = 0, 1, 2, 3 gives the middle row, one step above it, one step below it, two steps
        // above it.
        const int rowNumber = middle + rowStep * (above ? -steps : steps);
        if (rowNumber < 0 || rowNumber >= height) {
            break;
        }
        row = image->getBlackRow(rowNumber, row, err);
        if (err.failed() || row.empty()) {
            err.reset();
            if (row.empty()) {
                // The next call gets `row` passed in again, so an emptied reference is replaced
                // first.
                row = new BitArray(width);
            }
            continue;
        }
        fillContextFromMatrix(*matrix, rowNumber, *rowContext);
        row->rebuildNextCaches();

        // Until something has been read, a row is tried both ways; after that, only in the
        // direction that last gave a text.
        const int firstDirection = lastDirection < 0 ? 0 : lastDirection;
        const int lastTried = lastDirection < 0 ? 1 : lastDirection;
        for (int direction = firstDirection; direction <= lastTried; ++direction) {
            if (direction == 1) {
                // Bits, runs and the next-bit caches change together; the run-based and the
                // pixel-based lookups would otherwise disagree about the mirrored row.
                row->reverse();
                reverseRowRuns(rowContext);
                row->rebuildNextCaches();
            }
            Ref<Result> result = decodeRow(rowNumber, row);
            if (result.empty()) {
                continue;
            }
            if (direction == 1) {
                mirrorPoints(result, row->getSize());
            }
            const std::string text = result->getText().empty() ? std::string() : result->getText()->getText();
            // A text of 14 or more characters is accepted at its first reading; a shorter one must
            // match an earlier reading from this image, not necessarily the latest.
            if (text.size() >= 14) {
                return result;
            }
            if (text.empty()) {
                continue;
            }
            if (std::find(readTexts.begin(), readTexts.end(), text) != readTexts.end()) {
                return result;
            }
            readTexts.push_back(text);
            readerLocked = true;
            lastDirection = direction;
        }
    }
    err = NotFoundErrorHandler("NotFoundErrorHandler");
    return Ref<Result>();
}

// Fills `counters` with the widths of successive runs from pixel `start` on. False means that
// `start` is outside the row or that too few runs are left; the counters may then be partly
// filled.
bool OneDReader::recordPattern(const BitArray& row, int start, std::vector<int>& counters, OneDRowContext* context) {
    const int size = row.getSize();
    if (static_cast<int>(context->runLengths.size()) != size) {
        recordRowRuns(row, context);
    }
    std::fill(counters.begin(), counters.end(), 0);
    if (start < 0 || start >= size || counters.empty()) {
        return false;
    }
    const int runCount = context->runCount;
    if (runCount < 1) {
        return false;
    }
    // The last run that begins at or before `start`.
    const auto first = context->runStarts.begin();
    // With run starts 0, 4, 9 and `start` 6, the search stops at 9 and k is 1. The first counter
    // is then only the rest of that run, 9 - 6 = 3.
    const int k = static_cast<int>(std::upper_bound(first, first + runCount, start) - first) - 1;
    if (k < 0) {
        return false;
    }
    const int numCounters = static_cast<int>(counters.size());
    int filled = 0;
    for (int i = 0; i < numCounters && k + i < runCount; ++i) {
        if (i == 0 && context->runStarts[k] != start) {
            const int runEnd = k + 1 < runCount ? context->runStarts[k + 1] : size;
            counters[0] = runEnd - start;
        } else {
            counters[i] = context->runLengths[k + i];
        }
        ++filled;
    }
    return filled == numCounters && counters[0] != 0;
}

// Scores how far the runs are from the pattern once both have the same total width; 0 is exact.
// Sizes carry 8 fraction bits: 7 4 2 2 against 3 2 1 1 has a unit of 548, deviations of 148, 72,
// 36 and 36, and a score of 292 / 15 = 19. One run beyond the individual limit, itself in 256ths
// of a unit, rejects the match with INT_MAX.
int OneDReader::patternMatchVariance(const std::vector<int>& counters, const int* pattern, int maxIndividualVariance) {
    const size_t numCounters = counters.size();
    // 64-bit so that very wide rows cannot wrap the scaled sums.
    uint64_t total = 0;
    uint64_t patternLength = 0;
    for (size_t i = 0; i < numCounters; ++i) {
        total += static_cast<uint32_t>(counters[i]);
        patternLength += static_cast<uint32_t>(pattern[i]);
    }
    // With less than one pixel per module no comparison is possible. The test also keeps both
    // divisions below from dividing by zero.
    if (total < patternLength || patternLength == 0) {
        return INT_MAX;
    }
    const uint64_t unitBarWidth = (total << 8) / patternLength;
    const int64_t maxIndividual = static_cast<int64_t>((unitBarWidth * static_cast<uint64_t>(maxIndividualVariance)) >> 8);
    uint64_t totalVariance = 0;
    for (size_t i = 0; i < numCounters; ++i) {
        const int64_t counter = static_cast<int64_t>(counters[i]) << 8;
        const int64_t scaledPattern = static_cast<int64_t>(pattern[i]) * static_cast<int64_t>(unitBarWidth);
        const int64_t variance = counter > scaledPattern ? counter - scaledPattern : scaledPattern - counter;
        if (variance > maxIndividual) {
            return INT_MAX;
        }
        totalVariance += static_cast<uint64_t>(variance);
    }
    return static_cast<int>(totalVariance / total);
}

int OneDReader::patternMatchVariance(const std::vector<int>& counters, const std::vector<int>& pattern,
                                     int maxIndividualVariance) {
    // The pointer version reads one pattern entry for each counter, so a shorter pattern would be
    // read past its end.
    if (pattern.size() < counters.size()) {
        return INT_MAX;
    }
    return patternMatchVariance(counters, pattern.data(), maxIndividualVariance);
}

// Rebuilds the runs pixel by pixel. White, white, black, black, black, white gives lengths 2 3 1,
// starts 0 2 5, a count of 3 and `startsWhite` true.
void OneDReader::recordRowRuns(const BitArray& row, OneDRowContext* context) {
    const int size = row.getSize();
    context->runLengths.assign(static_cast<size_t>(size), 0);
    context->runStarts.assign(static_cast<size_t>(size), 0);
    if (size < 1) {
        context->runCount = 0;
        context->startsWhite = true;
        return;
    }
    context->startsWhite = !row.get(0);
    int run = 0;
    bool colour = row.get(0);
    context->runLengths[0] = 1;
    for (int i = 1; i < size; ++i) {
        if (row.get(i) == colour) {
            ++context->runLengths[run];
        } else {
            colour = !colour;
            ++run;
            context->runStarts[run] = i;
            context->runLengths[run] = 1;
        }
    }
    context->runCount = run + 1;
}

void OneDReader::reverseRowRuns(OneDRowContext* context) {
    const int width = static_cast<int>(context->runLengths.size());
    const int count = std::min<int>(context->runCount, width);
    if (count < 1) {
        return;
    }
    // The new starts are computed from the old ones in opposite order, so they cannot be
    // overwritten in place without a copy.
    const std::vector<int32_t> starts(context->runStarts.begin(), context->runStarts.begin() + count);
    context->runStarts[0] = 0;
    for (int k = 1; k < count; ++k) {
        // A run's mirrored start is the old end of that run, which is where its right neighbour
        // began. Width 6 with starts 0 2 5 becomes 0 1 4.
        context->runStarts[k] = width - starts[count - k];
    }
    std::reverse(context->runLengths.begin(), context->runLengths.begin() + count);
    // Colours alternate, so with an even number of runs the last one, now the first, has the other
    // colour.
    if ((count & 1) == 0) {
        context->startsWhite = !context->startsWhite;
    }
}

}  // namespace oned
}  // namespace bcode
