/*
 * Turns the black and white runs of scan rows into bullseye candidates. find slides a five-run
 * window over a row, handleCandidate confirms a hit along the column, the row and both diagonals,
 * and addObservation then merges it into possibleCenters or appends it. The nearness grid and the
 * confirmed list refer to possibleCenters by index, so they must change together with it. At the
 * end selectPatternSets forms the triples and may sort possibleCenters in place.
 */
#include "barcode/symbologies/vqcode/FinderPatternFinder.h"

#include <INIReader.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "barcode/core/common/IniFile.h"
#include "barcode/core/common/ResultPointObserver.h"
#include "barcode/symbologies/vqcode/GlobalIni.h"
#include "barcode/symbologies/vqcode/VqStartupTables.h"

namespace bcode {
namespace vqcode {

namespace {

constexpr int kShift = 8;
constexpr unsigned kFinderPatternFinderRowStepDivisor = 177;
// Marks a failed cross-check. NaN compares false with every number, so callers must ask
// std::isnan.
const float kFinderPatternFinderNaN = std::numeric_limits<float>::quiet_NaN();

const INIReader& finderPatternFinderConfiguration() {
    // Read once, at the first call, relative to the working directory of that moment.
    static const INIReader GlobalIniReader_vqFinder = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqFinder;
}

}  // namespace

void notifyResultPoint(const Ref<Counted>& callback, const ResultPoint& point) {
    if (auto* observer = dynamic_cast<ResultPointObserver*>(callback.get())) {
        observer->foundPossibleResultPoint(point);
    }
}

FinderPatternFinder::FinderPatternFinder(Ref<BitMatrix> image, Ref<Counted> resultPointCallback)
    : image(image),
      resultPointCallback(resultPointCallback),
      nearGrid(image ? image->getWidth() : 0, image ? image->getHeight() : 0) {
    readTunables();
}

void FinderPatternFinder::readTunables() {
    const INIReader& ini = finderPatternFinderConfiguration();
    selection = SelectionTunables::read(ini, "VQ_FP_SELECT", 1.0f);
    msStdDev = static_cast<float>(iniReal(ini, "VQ_FP_FIND", "FP_FIND_MS_STDDEV", 0.6));
    msMin = static_cast<float>(iniReal(ini, "VQ_FP_FIND", "FP_FIND_MS_MIN", 2.0));
}

bool FinderPatternFinder::matchesRatios(const int runs[5]) {
    int64_t total = 0;
    for (int k = 0; k < 5; ++k) {
        // A cross-check leaves a zero when its walk meets no pixel of that colour, and a bullseye
        // has no empty ring.
        if (runs[k] <= 0) {
            return false;
        }
        total += runs[k];
    }
    if (total < FINDER_RATIO_SUM) {
        return false;
    }
    int64_t scaled[5];
    for (int k = 0; k < 5; ++k) {
        scaled[k] = static_cast<int64_t>(runs[k]) << kShift;
    }
    const int64_t all = total << kShift;
    const float innerModules = FINDER_RATIOS[1] + FINDER_RATIOS[2] + FINDER_RATIOS[3];
    // Module size from the three inner runs alone, so the outer runs are tested against a value
    // they did not influence. Runs 4, 6, 5, 6, 4 scale to 1024, 1536, 1280, 1536, 1024; 4352 over
    // 3.4 gives about 1280, or 5 pixels.
    const int64_t mid = static_cast<int64_t>(static_cast<float>(all - scaled[0] - scaled[4]) / innerModules);
    // Up to 3 pixels per module a whole module of error is allowed, above that half a module. At 5
    // pixels the tolerance is 2.5, so the outer runs may measure 2.5 to 7.5 pixels; the inner runs
    // get it scaled by their own ratio.
    const int64_t maxVariance = mid <= (3 << kShift) ? mid : mid / 2;
    if (std::llabs(mid - scaled[0]) > maxVariance || std::llabs(mid - scaled[4]) > maxVariance) {
        return false;
    }
    const int64_t moduleSize = all / FINDER_RATIO_SUM;
    for (int k = 1; k <= 3; ++k) {
        const float expected = static_cast<float>(moduleSize) * FINDER_RATIOS[k];
        const float allowed = static_cast<float>(maxVariance) * FINDER_RATIOS[k];
        if (std::fabs(expected - static_cast<float>(scaled[k])) > allowed) {
            return false;
        }
    }
    return true;
}

TripleList FinderPatternFinder::find(const ReaderHints& hints) {
    tryHarder = hints.isThorough();
    const int height = image->getHeight();
    const int width = image->getWidth();
    horizontalCheckCache.assign(static_cast<size_t>(width), {});
    // A list sorted by an earlier call's selection no longer matches the grid.
    nearGrid.clear();
    confirmed.clear();
    // An image 1080 rows high starts with every fourth row (3240 / 708); below 472 rows, or in
    // thorough mode, the step starts at 1.
    unsigned skip = (3u * static_cast<unsigned>(height)) / (4u * kFinderPatternFinderRowStepDivisor);
    if (skip < 1 || tryHarder) {
        skip = 1;
    }
    int iSkip = static_cast<int>(skip);
    image->initRunCaches();
    bool done = false;
    for (int i = iSkip - 1; i < height && !done; i += iSkip) {
        const int runCount = image->getRunCount(i);
        const BitMatrix::RunValue* lengths = image->getRunLengths(i);
        const BitMatrix::RunValue* starts = image->getRunStarts(i);
        // Windows must open on a black run. The first one has index 0 or 1, and moving by two runs
        // keeps the colour.
        int k = image->rowStartsWhite(i) ? 1 : 0;
        bool rowEnds = false;
        while (k + 4 < runCount && k + 4 < width && !rowEnds) {
            int runs[5];
            for (int r = 0; r < 5; ++r) {
                runs[r] = lengths[k + r];
            }
            const int end = starts[k + 4] + lengths[k + 4];
            if (matchesRatios(runs)) {
                if (end == width) {
                    if (handleCandidate(runs, i, width)) {
                        iSkip = std::max(1, static_cast<int>(possibleCenters.back()->getModuleSize()));
                        if (hasSkipped) {
                            done = hasConfirmedTriple(possibleCenters);
                        }
                    }
                    break;
                }
                if (handleCandidate(runs, i, end)) {
                    iSkip = 2;
                    if (hasSkipped) {
                        done = hasConfirmedTriple(possibleCenters);
                    } else {
                        const int s = rowSkip(possibleCenters, confirmed, checkedCount, hasSkipped);
                        if (s > runs[2]) {
                            // The loop adds iSkip, 2 here, so the net advance is s - runs[2]: with
                            // s 20 and a centre run of 5 the scan moves 15 rows. The test above
                            // keeps it at 1 or more.
                            i += s - runs[2] - 2;
                            rowEnds = true;
                        }
                        done = hasConfirmedTriple(possibleCenters);
                    }
                    // With the step below this passes six runs, the whole bullseye and the white
                    // gap behind it.
                    k += 4;
                }
            }
            k += 2;
        }
    }
    return selectPatternSets(possibleCenters, selection);
}

// Tries three columns around the window's centre and three rows around the crossing found there,
// and records the first combination that passes. True means a pattern was added or an existing one
// merged, false that no combination held.
bool FinderPatternFinder::handleCandidate(const int runs[5], int row, int end) {
    const int width = image->getWidth();
    const int height = image->getHeight();
    const int total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
    const float ms = static_cast<float>(total) / 5.0f;
    // Midpoint of the three inner runs, counted back from the end. Runs 4, 6, 5, 6, 4 ending at
    // 125 give 121 - 8.5 = 112.5, the middle of the centre run 110 to 114.
    const float centreJ = static_cast<float>(end - runs[4]) - static_cast<float>(runs[1] + runs[2] + runs[3]) / 2.0f;
    if (ms < msMin) {
        return false;
    }
    const float step = ms > 4.0f ? ms / 2.0f : 1.0f;
    const int maxCount = 100 * runs[2];
    float estimateJ = centreJ;
    const float columns[3] = {centreJ, centreJ - step, centreJ + step};
    for (float c : columns) {
        if (c < 0.0f || c >= static_cast<float>(width)) {
            continue;
        }
        float msV = 0.0f;
        const float ci = verticalCheck(row, static_cast<int>(c), maxCount, total, msV);
        if (std::isnan(ci) || ci < 0.0f || msV < msMin) {
            continue;
        }
        float mean = 0.0f;
        float deviation = 0.0f;
        meanAndStdDev({msV, ms}, mean, deviation);
        // For two values the deviation is half their difference, so a limit of 0.6 lets row and
        // column module sizes differ by 1.2 pixels.
        if (deviation > msStdDev) {
            continue;
        }
        const float step2 = msV > 4.0f ? msV / 2.0f : 1.0f;
        const float rows[3] = {ci, ci - step2, ci + step2};
        for (float r : rows) {
            if (r < 0.0f || r >= static_cast<float>(height)) {
                continue;
            }
            const int rowIndex = static_cast<int>(r);
            const int j0 = static_cast<int>(estimateJ);
            if (j0 >= 0 && j0 < width) {
                // Indexed by start column, with pairs of row and centre found. Only successes are
                // stored, so a failed check is walked again when asked for.
                auto& cached = horizontalCheckCache[static_cast<size_t>(j0)];
                bool found = false;
                for (const auto& entry : cached) {
                    if (entry.first == rowIndex && !std::isnan(entry.second) && entry.second >= 0.0f) {
                        estimateJ = entry.second;
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    float msH = 0.0f;
                    const float v = horizontalCheck(j0, rowIndex, maxCount, total, msH);
                    // A failed horizontal check does not reject the candidate; the column stays as
                    // it was and the diagonals decide.
                    if (!std::isnan(v)) {
                        cached.emplace_back(rowIndex, v);
                        estimateJ = v;
                    }
                }
            }
            float d1 = 0.0f;
            float d2 = 0.0f;
            if (!diagonalCheck(static_cast<int>(ci), static_cast<int>(estimateJ), maxCount, total, 1, d1) ||
                !diagonalCheck(static_cast<int>(ci), static_cast<int>(estimateJ), maxCount, total, -1, d2)) {
                continue;
            }
            // A diagonal walk counts steps, each the square root of 2 pixels long: 3.54 steps per
            // module are 5 pixels.
            d1 *= std::sqrt(2.0f);
            d2 *= std::sqrt(2.0f);
            if (d1 < msMin || d2 < msMin) {
                continue;
            }
            meanAndStdDev({msV, ms, d1, d2}, mean, deviation);
            if (deviation > msStdDev) {
                continue;
            }
            // An empty result means the sighting was merged into a known pattern, so the observer
            // is told only when a pattern is first added.
            if (Ref<FinderPattern> added = addObservation(possibleCenters, nearGrid, confirmed, ci, estimateJ, mean)) {
                notifyResultPoint(resultPointCallback, *added);
            }
            return true;
        }
    }
    return false;
}

// Walks up, then down, from startRow and returns the centre row, or NaN when the column does not
// show the bullseye. moduleSize is meaningful only with a real result.
float FinderPatternFinder::verticalCheck(int startRow, int j, int maxCount, int originalTotal,
                                         float& moduleSize) const {
    const int height = image->getHeight();
    int s[5] = {0, 0, 0, 0, 0};
    int i = startRow;
    while (i >= 0 && black(j, i)) {
        ++s[2];
        --i;
    }
    if (i < 0) {
        return kFinderPatternFinderNaN;
    }
    while (i >= 0 && !black(j, i) && s[1] <= maxCount) {
        ++s[1];
        --i;
    }
    if (i < 0 || s[1] > maxCount) {
        return kFinderPatternFinderNaN;
    }
    // Only the outer black runs may touch the image border; an inner run that does so is rejected.
    while (i >= 0 && black(j, i)) {
        ++s[0];
        --i;
    }
    i = startRow + 1;
    while (i < height && black(j, i)) {
        ++s[2];
        ++i;
    }
    if (i == height) {
        return kFinderPatternFinderNaN;
    }
    while (i < height && !black(j, i) && s[3] < maxCount) {
        ++s[3];
        ++i;
    }
    if (i == height || s[3] >= maxCount) {
        return kFinderPatternFinderNaN;
    }
    while (i < height && black(j, i)) {
        ++s[4];
        ++i;
    }
    if (s[0] >= maxCount && s[4] >= maxCount) {
        return kFinderPatternFinderNaN;
    }
    if (!matchesRatios(s)) {
        return kFinderPatternFinderNaN;
    }
    const int total = s[0] + s[1] + s[2] + s[3] + s[4];
    moduleSize = static_cast<float>(total) / 5.0f;
    // Column and row must agree to within one module: against a row total of 25, 31 passes (6 <
    // 6.2) and 32 fails (7 > 6.4).
    if (static_cast<float>(std::abs(total - originalTotal)) >= moduleSize) {
        return kFinderPatternFinderNaN;
    }
    return static_cast<float>(i - s[4]) - static_cast<float>(s[1] + s[2] + s[3]) / 2.0f;
}

// The same walk and limits as verticalCheck, turned along a row; the centre column it returns is
// where the diagonal checks start.
float FinderPatternFinder::horizontalCheck(int startColumn, int row, int maxCount, int originalTotal,
                                           float& moduleSize) const {
    const int width = image->getWidth();
    int s[5] = {0, 0, 0, 0, 0};
    int j = startColumn;
    while (j >= 0 && black(j, row)) {
        ++s[2];
        --j;
    }
    if (j < 0) {
        return kFinderPatternFinderNaN;
    }
    while (j >= 0 && !black(j, row) && s[1] <= maxCount) {
        ++s[1];
        --j;
    }
    if (j < 0 || s[1] > maxCount) {
        return kFinderPatternFinderNaN;
    }
    while (j >= 0 && black(j, row)) {
        ++s[0];
        --j;
    }
    j = startColumn + 1;
    while (j < width && black(j, row)) {
        ++s[2];
        ++j;
    }
    if (j == width) {
        return kFinderPatternFinderNaN;
    }
    while (j < width && !black(j, row) && s[3] < maxCount) {
        ++s[3];
        ++j;
    }
    if (j == width || s[3] >= maxCount) {
        return kFinderPatternFinderNaN;
    }
    while (j < width && black(j, row)) {
        ++s[4];
        ++j;
    }
    if (s[0] >= maxCount && s[4] >= maxCount) {
        return kFinderPatternFinderNaN;
    }
    if (!matchesRatios(s)) {
        return kFinderPatternFinderNaN;
    }
    const int total = s[0] + s[1] + s[2] + s[3] + s[4];
    moduleSize = static_cast<float>(total) / 5.0f;
    if (static_cast<float>(std::abs(total - originalTotal)) >= moduleSize) {
        return kFinderPatternFinderNaN;
    }
    return static_cast<float>(j - s[4]) - static_cast<float>(s[1] + s[2] + s[3]) / 2.0f;
}

// Both walks check the column they actually visit, so neither diagonal can
// leave the image, whichever way it leans.
bool FinderPatternFinder::diagonalCheck(int startRow, int j, int maxCount, int originalTotal, int d,
                                        float& moduleSize) const {
    const int width = image->getWidth();
    const int height = image->getHeight();
    if (startRow < 0 || startRow >= height || j < 0 || j >= width) {
        return false;
    }
    // False means outside the image and leaves isBlack alone. After a loop ends, asking again for
    // the same k tells the border from a change of colour.
    auto up = [&](int k, bool& isBlack) {
        const int r = startRow - k;
        const int c = j - k * d;
        if (r < 0 || c < 0 || c >= width) {
            return false;
        }
        isBlack = black(c, r);
        return true;
    };
    auto down = [&](int k, bool& isBlack) {
        const int r = startRow + k;
        const int c = j + k * d;
        if (r >= height || c < 0 || c >= width) {
            return false;
        }
        isBlack = black(c, r);
        return true;
    };
    int s[5] = {0, 0, 0, 0, 0};
    bool b = false;
    int k = 0;
    while (up(k, b) && b) {
        ++s[2];
        ++k;
    }
    if (!up(k, b)) {
        return false;
    }
    while (up(k, b) && !b && s[1] <= maxCount) {
        ++s[1];
        ++k;
    }
    if (!up(k, b) || s[1] > maxCount) {
        return false;
    }
    while (up(k, b) && b && s[0] <= maxCount) {
        ++s[0];
        ++k;
    }
    // The upward walk already counted the centre pixel.
    k = 1;
    while (down(k, b) && b) {
        ++s[2];
        ++k;
    }
    if (!down(k, b)) {
        return false;
    }
    while (down(k, b) && !b && s[3] < maxCount) {
        ++s[3];
        ++k;
    }
    if (!down(k, b) || s[3] >= maxCount) {
        return false;
    }
    while (down(k, b) && b && s[4] < maxCount) {
        ++s[4];
        ++k;
    }
    if (!matchesRatios(s)) {
        return false;
    }
    const int total = s[0] + s[1] + s[2] + s[3] + s[4];
    moduleSize = static_cast<float>(total) / 5.0f;
    // Far looser than the straight checks: against a row total of 25 a diagonal of up to 74 steps
    // passes.
    return std::abs(total - originalTotal) < 2 * originalTotal;
}

}  // namespace vqcode
}  // namespace bcode
