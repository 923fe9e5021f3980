// Choosing finder-pattern triples among the candidates of the finder search,
// and the tunables of that choice.
#include <INIReader.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/IniFile.h"
#include "barcode/core/common/KMeans.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternLocator.h"
#include "barcode/symbologies/qrcode/detector/PatternOrders.h"

namespace bcode {
namespace qrcode {

namespace {

// INI section that every key is looked up in; the range reports name it as well.
const char* const kSection = "FP_SELECT";
// With the AI flag at most this many candidates are kept; it is also the
// largest filtered list for which every triple is tried.
constexpr size_t kSmallListMax = 10;
constexpr unsigned kKMeansIterations = 100;
constexpr unsigned kKMeansTolerance = 0;
// The shortest side of a triangle must exceed this many of its largest modules.
constexpr float kMinSideInModules = 21.0f;
// Applies to the sum of the three pairwise count differences, which is twice the gap between
// highest and lowest. So 2 lets counts differ by one: 4, 3, 3 gives 1 + 0 + 1 = 2 and passes,
// while 5, 4, 3 gives 4 and fails.
constexpr int kStillMaxCountGap = 2;
// The same kind of sum over module sizes, so the largest and smallest of the three may lie at most
// 2.5 apart.
constexpr float kStillMaxSizeGap = 5.0f;

// The configuration is parsed once per process on first use; every locator
// looks its values up again.
const INIReader& configuration() {
    // A function-local static is initialised once, even with several threads calling. The path is
    // relative, so the working directory at the first call decides which file is read, and later
    // edits to it have no effect on the running process.
    static const INIReader GlobalIniReader_qrFinder = bcode::readIniFile("./global.ini");
    return GlobalIniReader_qrFinder;
}

int readInt(const INIReader& ini, const char* key, int fallback) {
    const long value = ini.GetInteger(kSection, key, fallback);
    // Where long is wider than int, a plain cast could turn a huge entry into an unrelated small
    // number, so such an entry counts as missing and yields the fallback.
    return (value < INT_MIN || value > INT_MAX) ? fallback : static_cast<int>(value);
}

float readFloat(const INIReader& ini, const char* key, float fallback) {
    return static_cast<float>(ini.GetReal(kSection, key, fallback));
}

// A real read into an integer field is truncated; values no int can hold
// (infinities, NaN, huge numbers) keep the default.
int readTruncatedReal(const INIReader& ini, const char* key, int fallback) {
    const double value = ini.GetReal(kSection, key, fallback);
    // Truncation goes towards zero, so a value less than one beyond either end of int still
    // converts; hence the bounds are widened by 1.0 and exclusive. The test has to precede the
    // cast, which is undefined for a value that int cannot hold.
    if (!std::isfinite(value) || value <= static_cast<double>(INT_MIN) - 1.0 ||
        value >= static_cast<double>(INT_MAX) + 1.0) {
        return fallback;
    }
    return static_cast<int>(value);
}

// Every tunable is held to a range in which a scan's work stays bounded (how
// many candidates, clusters and triples it handles) and its arithmetic cannot
// overflow; a value outside is replaced by the nearest bound and reported.
int clampInt(const char* key, int value, int low, int high) {
    // Both ends are allowed. For FP_INPUT_MAX_NUM, 256 passes silently, while 1000 is reported and
    // becomes 256.
    if (value >= low && value <= high) {
        return value;
    }
    const int used = value < low ? low : high;
    diagnostic("./global.ini: %s %s = %d is outside [%d, %d]; %d is used", kSection, key, value, low, high, used);
    return used;
}

// NaN has no nearest bound: it keeps the default.
float clampReal(const char* key, float value, float fallback, float low, float high) {
    // NaN fails both comparisons and so reaches the report below; an infinity gets there too and
    // ends up at the bound on its side.
    if (value >= low && value <= high) {
        return value;
    }
    const float used = std::isnan(value) ? fallback : value < low ? low : high;
    diagnostic("./global.ini: %s %s = %g is outside [%g, %g]; %g is used", kSection, key, static_cast<double>(value),
               static_cast<double>(low), static_cast<double>(high), static_cast<double>(used));
    return used;
}

// The values of the file, read and checked once per process, so that a
// report is made once, not per locator.
struct Tunables {
    // Exclusive upper limit for the module size spread that isPlausibleTriple computes.
    float fpsMsVal;
    // Non-zero makes chooseTriples add the pick of pickByCount.
    int fpIsSelectBest;
    // Non-zero makes chooseTriples add the pick of pickForStill.
    int fpIsSelectFileBest;
    // Length limit of the filtered list when the AI flag is off; zero or less lets nothing in.
    int fpInputMaxNum;
    int fpFilterSize;
    // Lowest sighting count, inclusive, for a candidate to enter the filtered list. It is a float,
    // so the count is converted before the comparison.
    float fpCountMin;
    float fpMsMin;
    int fpsClusterMax;
    int fpsResultMax;
    // Scales the number of clusters, which grows with the square root of the filtered list's
    // length.
    int kFactor;
    // Largest absolute cosine of the corner angle. The default 0.342 is about cos 70 degrees, so
    // corners from 70 to 110 degrees pass.
    float fpRightAngle;
    // Upper cosine bound for the two other angles, and so their smallest size: 0.8191 is about cos
    // 35 degrees.
    float fpSmallAngle1;
    // Lower cosine bound for the same two angles, and so their largest size: 0.5736 is about cos
    // 55 degrees. It must stay below fpSmallAngle1, or no triangle can pass.
    float fpSmallAngle2;
    float blockAreaErr;
    float blockMsErr;
    int blockAccept;
};

// Ranges: the candidate list is tried in cubic time, so it is held to a few
// hundred; per-cluster and overall results go on to be decoded, so they stay
// small; cosines beyond +-2 mean nothing more than +-1; sizes and counts stay
// within what an image can hold. The on/off flags need no range.
constexpr int kMaxInputCandidates = 256;
constexpr int kMaxResults = 64;
constexpr int kMaxKFactor = 64;
constexpr float kMaxReal = 1.0e6f;
constexpr int kMaxSize = 1000000;

const Tunables& tunables() {
    // The lambda runs once, on the first call, and fills every field of t, which starts out
    // uninitialised. A new field therefore needs its own line here and another in readTunables().
    static const Tunables values = [] {
        const INIReader& ini = configuration();
        Tunables t;
        // The default appears twice because it serves two cases: the inner one replaces a missing
        // key, the outer one a NaN. Keep both equal to the initialiser in the class.
        t.fpsMsVal = clampReal("FPS_MS_VAL", readFloat(ini, "FPS_MS_VAL", 1.0f), 1.0f, -kMaxReal, kMaxReal);
        t.fpIsSelectBest = readInt(ini, "FP_IS_SELECT_BEST", 1);
        t.fpIsSelectFileBest = readInt(ini, "FP_IS_SELECT_FILE_BEST", 1);
        // Only the upper end is limited, since a large value is what costs time; chooseTriples
        // treats negative values as zero.
        t.fpInputMaxNum =
            clampInt("FP_INPUT_MAX_NUM", readInt(ini, "FP_INPUT_MAX_NUM", 100), INT_MIN, kMaxInputCandidates);
        t.fpFilterSize = clampInt("FP_FILTER_SIZE", readTruncatedReal(ini, "FP_FILTER_SIZE", 100), 0, kMaxSize);
        t.fpCountMin = clampReal("FP_COUNT_MIN", readFloat(ini, "FP_COUNT_MIN", 2.0f), 2.0f, -kMaxReal, kMaxReal);
        t.fpMsMin = clampReal("FP_MS_MIN", readFloat(ini, "FP_MS_MIN", 1.0f), 1.0f, -kMaxReal, kMaxReal);
        // A negative limit is let through and switches cluster combination off, because
        // combineCluster then fails its first check.
        t.fpsClusterMax = clampInt("FPS_CLUSTER_MAX", readInt(ini, "FPS_CLUSTER_MAX", 4), INT_MIN, kMaxResults);
        t.fpsResultMax = clampInt("FPS_RESULT_MAX", readInt(ini, "FPS_RESULT_MAX", 12), INT_MIN, kMaxResults);
        t.kFactor = clampInt("K_FACTOR", readInt(ini, "K_FACTOR", 2), 0, kMaxKFactor);
        t.fpRightAngle = clampReal("FP_RIGHT_ANGLE", readFloat(ini, "FP_RIGHT_ANGLE", 0.342f), 0.342f, -2.0f, 2.0f);
        t.fpSmallAngle1 =
            clampReal("FP_SMALL_ANGLE1", readFloat(ini, "FP_SMALL_ANGLE1", 0.8191f), 0.8191f, -2.0f, 2.0f);
        t.fpSmallAngle2 =
            clampReal("FP_SMALL_ANGLE2", readFloat(ini, "FP_SMALL_ANGLE2", 0.5736f), 0.5736f, -2.0f, 2.0f);
        t.blockAreaErr = clampReal("BLOCK_AREA_ERR", readFloat(ini, "BLOCK_AREA_ERR", 3.0f), 3.0f, -kMaxReal, kMaxReal);
        t.blockMsErr = clampReal("BLOCK_MS_ERR", readFloat(ini, "BLOCK_MS_ERR", 1.0f), 1.0f, -kMaxReal, kMaxReal);
        t.blockAccept = clampInt("BLOCK_ACCEPT", readTruncatedReal(ini, "BLOCK_ACCEPT", 4), -kMaxSize, kMaxSize);
        return t;
    }();
    return values;
}

}  // namespace

// Copies the shared values into this locator's own fields, which the selection reads. Until this
// has run, the initialisers in the class apply; a field changed by hand afterwards affects this
// locator alone.
void FinderPatternLocator::readTunables() {
    const Tunables& t = tunables();
    fpsMsVal = t.fpsMsVal;
    fpIsSelectBest = t.fpIsSelectBest;
    fpIsSelectFileBest = t.fpIsSelectFileBest;
    fpInputMaxNum = t.fpInputMaxNum;
    fpFilterSize = t.fpFilterSize;
    fpCountMin = t.fpCountMin;
    fpMsMin = t.fpMsMin;
    fpsClusterMax = t.fpsClusterMax;
    fpsResultMax = t.fpsResultMax;
    kFactor = t.kFactor;
    fpRightAngle = t.fpRightAngle;
    fpSmallAngle1 = t.fpSmallAngle1;
    fpSmallAngle2 = t.fpSmallAngle2;
    blockAreaErr = t.blockAreaErr;
    blockMsErr = t.blockMsErr;
    blockAccept = t.blockAccept;
}

// Makes b the point opposite the longest side, then uses the turning direction to tell the other
// two apart. The result does not depend on argument order unless the longest sides tie or the
// points lie on one line.
std::vector<Ref<FinderPattern>> FinderPatternLocator::arrangeCorners(const Ref<FinderPattern>& p0,
                                                                     const Ref<FinderPattern>& p1,
                                                                     const Ref<FinderPattern>& p2) {
    const float d01 = ResultPoint::distance(p0, p1);
    const float d12 = ResultPoint::distance(p1, p2);
    const float d02 = ResultPoint::distance(p0, p2);
    Ref<FinderPattern> a;
    Ref<FinderPattern> b;
    Ref<FinderPattern> c;
    // The comparisons include equality, so a tie for the longest side goes to the earliest
    // matching branch, and the last branch needs d01 to be strictly longest.
    if (d12 >= d01 && d12 >= d02) {
        b = p0;
        a = p1;
        c = p2;
    } else if (d02 >= d12 && d02 >= d01) {
        b = p1;
        a = p0;
        c = p2;
    } else {
        b = p2;
        a = p0;
        c = p1;
    }
    // Sign of the cross product of b-to-c and b-to-a, with y growing downwards. For b (0,0), c
    // (10,0), a (0,10) it compares 100 > 0, so a is the bottom-left and c the top-right. With a
    // and c exchanged it compares 0 > 100, and the return below swaps them back.
    if ((c->getX() - b->getX()) * (a->getY() - b->getY()) > (c->getY() - b->getY()) * (a->getX() - b->getX())) {
        return {a, b, c};
    }
    return {c, b, a};
}

// Compares corner with corner by role, so it relies on both infos having gone through
// arrangeCorners. isNear takes the row (y) before the column (x).
bool FinderPatternLocator::sameCorners(const FinderPatternInfo& existing, const FinderPatternInfo& added) {
    return existing.getTopLeft()->isNear(1.0f, added.getTopLeft()->getY(), added.getTopLeft()->getX()) &&
           existing.getBottomLeft()->isNear(1.0f, added.getBottomLeft()->getY(), added.getBottomLeft()->getX()) &&
           existing.getTopRight()->isNear(1.0f, added.getTopRight()->getY(), added.getTopRight()->getX());
}

// Adds the triple unless the list already holds one with nearly the same corners. The earlier
// entry stays, so the same three patterns found by a pick and again by a triple loop appear once.
void FinderPatternLocator::appendInfo(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b,
                                      const Ref<FinderPattern>& c, std::vector<Ref<FinderPatternInfo>>& list) {
    Ref<FinderPatternInfo> info(new FinderPatternInfo(arrangeCorners(a, b, c)));
    for (const Ref<FinderPatternInfo>& existing : list) {
        if (sameCorners(*existing, *info)) {
            return;
        }
    }
    list.push_back(info);
}

// Tests size and angles from the three side lengths alone, using the law of cosines, so the order
// of a, b and c has no influence on the verdict.
bool FinderPatternLocator::checkTriangle(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b,
                                         const Ref<FinderPattern>& c, float& longestSquaredSide) const {
    const std::array<float, 3> sides = FinderPatternInfo::sortedSquaredSides(*a, *b, *c);
    const float l2 = sides[0];
    const float p2 = sides[1];
    const float q2 = sides[2];
    // Set before any test can fail, so it holds a value on rejection too. It is the square of the
    // length, which is enough for comparing triangles.
    longestSquaredSide = l2;
    const float l = std::sqrt(l2);
    const float p = std::sqrt(p2);
    const float q = std::sqrt(q2);
    const float shortest = std::min(l, std::min(p, q));
    const float largestModule =
        std::max(a->getModuleSize(), std::max(b->getModuleSize(), c->getModuleSize()));
    // Written as a negated "greater than" so that NaN is rejected as well. With positive module
    // sizes it also keeps zero-length sides away from the divisions below. For a largest module of
    // 3 the shortest side must exceed 63.
    if (!(shortest > kMinSideInModules * largestModule)) {
        return false;
    }
    // The corner lies opposite the longest side l. Legs of 100 and 100 give l2 = 20000, a corner
    // cosine of 0 and about 0.707 for the others, which passes the default limits. Legs of 100 and
    // 60 give l2 = 13600 and cosP of about 0.857, above 0.8191, so that triangle is rejected.
    const float cosCorner = (p2 + q2 - l2) / (2.0f * p * q);
    const float cosP = (l2 + p2 - q2) / (2.0f * l * p);
    const float cosQ = (l2 + q2 - p2) / (2.0f * l * q);
    return std::fabs(cosCorner) <= fpRightAngle && cosP >= fpSmallAngle2 && cosP <= fpSmallAngle1 &&
           cosQ >= fpSmallAngle2 && cosQ <= fpSmallAngle1;
}

// The inexpensive size comparison comes first and spares most work when the three modules clearly
// differ; geometry is checked only afterwards.
bool FinderPatternLocator::isPlausibleTriple(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b,
                                             const Ref<FinderPattern>& c) const {
    const float sum = a->getModuleSize() + b->getModuleSize() + c->getModuleSize();
    const float mean = static_cast<float>(static_cast<double>(sum) / 3.0);
    const float da = a->getModuleSize() - mean;
    const float db = b->getModuleSize() - mean;
    const float dc = c->getModuleSize() - mean;
    // Root of the summed squares, not divided by three, so it is larger than a standard deviation.
    // Sizes 3, 3, 4 give about 0.82 and pass the default limit of 1; sizes 3, 3, 4.5 give about
    // 1.22 and fail.
    const float spread = std::sqrt(da * da + db * db + dc * dc);
    if (spread >= fpsMsVal) {
        return false;
    }
    float longest = 0.0f;
    return checkTriangle(a, b, c, longest);
}

// Picks one triple, mainly by how often each candidate was seen. It works on the member list
// itself: with four or more candidates it reorders centers, and its last branch also shortens it,
// which the later steps of chooseTriples then see.
std::vector<Ref<FinderPattern>> FinderPatternLocator::pickByCount(ErrorHandler& err) {
    const size_t n = centers.size();
    if (n < 3) {
        err = ReaderErrorHandler("Could not find three finder patterns");
        return {};
    }
    if (n == 3) {
        return {centers[0], centers[1], centers[2]};
    }
    // Everything below reads the counts by position and relies on the highest coming first.
    sortPatterns(centers, CountOrder());
    auto count = [this](size_t i) { return centers[i]->getCount(); };
    auto size = [this](size_t i) { return centers[i]->getModuleSize(); };

    // A clear drop after the third settles it: counts 5, 4, 4, 1 have a gap of 3, so the first
    // three are taken without looking at size or geometry.
    if (count(2) - count(3) > 1 && count(2) > 1) {
        return {centers[0], centers[1], centers[2]};
    }
    if (count(3) > 1) {
        // Four or more confirmed: drop the one whose size is farthest from the mean of four.
        const float average = (size(0) + size(1) + size(2) + size(3)) * 0.25f;
        // Example: sizes 4, 4, 4, 8 average 5 and deviate by 1, 1, 1, 3, so the last is dropped.
        // The comparison is strict, so on a tie the earliest index is the one dropped.
        size_t worst = 0;
        float worstDeviation = std::fabs(size(0) - average);
        for (size_t i = 1; i < 4; ++i) {
            const float deviation = std::fabs(size(i) - average);
            if (deviation > worstDeviation) {
                worstDeviation = deviation;
                worst = i;
            }
        }
        std::vector<Ref<FinderPattern>> result;
        for (size_t i = 0; i < 4; ++i) {
            if (i != worst) {
                result.push_back(centers[i]);
            }
        }
        return result;
    }
    if (count(1) > 1 && count(2) == 1) {
        // Exactly two confirmed: the third is the best-shaped one of similar size.
        const float average = (size(0) + size(1)) * 0.5f;
        // Similar means within half the average, ends excluded: sizes 4 and 6 average 5, so a
        // third must lie between 2.5 and 7.5.
        const float tolerance = average * 0.5f;
        std::vector<Ref<FinderPattern>> candidates;
        for (size_t i = 2; i < n; ++i) {
            if (std::fabs(size(i) - average) < tolerance) {
                candidates.push_back(centers[i]);
            }
        }
        if (candidates.empty()) {
            err = ReaderErrorHandler("Not find any available possibleThirdCenter");
            return {};
        }
        // Among the candidates forming a valid triangle with the two confirmed patterns, the one
        // with the longest side wins, and the later one on a tie. If none forms a valid triangle,
        // bestIndex stays 0 and the first candidate of similar size is used.
        float best = 0.0f;
        size_t bestIndex = 0;
        for (size_t q = 0; q < candidates.size(); ++q) {
            float longest = 0.0f;
            if (checkTriangle(centers[0], centers[1], candidates[q], longest) && longest >= best) {
                best = longest;
                bestIndex = q;
            }
        }
        return {centers[0], centers[1], candidates[bestIndex]};
    }

    // Fewer than two confirmed: keep the three of the most typical size.
    float total = 0.0f;
    // Gathered with the total so that one pass yields the variance as mean of squares minus square
    // of mean. Counts such as 3, 2, 2, 1 reach this point too: the gap is only 1, the fourth was
    // seen once and the third more than once.
    float squares = 0.0f;
    for (const Ref<FinderPattern>& center : centers) {
        total += center->getModuleSize();
        squares += center->getModuleSize() * center->getModuleSize();
    }
    const float mean = total / static_cast<float>(n);
    const float variance = squares / static_cast<float>(n) - mean * mean;
    // Rounding can leave the variance of nearly equal sizes slightly below zero, and the square
    // root would then be NaN.
    const float deviation = std::sqrt(std::max(variance, 0.0f));
    sortPatterns(centers, FarSizeOrder{mean});
    // Half the mean is the least tolerance, so near-equal sizes are not thrown out over tiny
    // differences. Sizes 2, 2, 2, 10 have mean 4 and deviation of about 3.46; the limit is 3.46
    // and the 10, off by 6, goes.
    const float limit = std::max(deviation, mean * 0.5f);
    // Erasing stops at three, the number the return needs. After an erase the next element moves
    // into position i, so i advances only when one is kept.
    for (size_t i = 0; i < centers.size() && centers.size() > 3;) {
        if (std::fabs(centers[i]->getModuleSize() - mean) > limit) {
            centers.erase(centers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (centers.size() > 3) {
        float remaining = 0.0f;
        for (const Ref<FinderPattern>& center : centers) {
            remaining += center->getModuleSize();
        }
        // Taken afresh from the survivors, because the removed outliers had pulled the first mean
        // towards themselves.
        const float mean2 = remaining / static_cast<float>(centers.size());
        sortPatterns(centers, CountNearSizeOrder{mean2});
        centers.erase(centers.begin() + 3, centers.end());
    }
    return {centers[0], centers[1], centers[2]};
}

// Slides a window of three neighbours over the candidates, sorted by count and size, and returns
// the first window with close counts, close sizes and a valid triangle.
std::vector<Ref<FinderPattern>> FinderPatternLocator::pickForStill(ErrorHandler& err) {
    const size_t n = centers.size();
    if (n < 3) {
        err = ReaderErrorHandler("Could not find three finder patterns");
        return {};
    }
    if (n == 3) {
        return {centers[0], centers[1], centers[2]};
    }
    sortPatterns(centers, CountSizeOrder());
    // Written as w + 2 < n so that no unsigned subtraction is needed; the last window starts at n
    // - 3.
    for (size_t w = 0; w + 2 < n; ++w) {
        const Ref<FinderPattern>& a = centers[w];
        const Ref<FinderPattern>& b = centers[w + 1];
        const Ref<FinderPattern>& c = centers[w + 2];
        const int countGap = std::abs(a->getCount() - b->getCount()) + std::abs(b->getCount() - c->getCount()) +
                             std::abs(c->getCount() - a->getCount());
        const float sizeGap = std::fabs(a->getModuleSize() - b->getModuleSize()) +
                              std::fabs(b->getModuleSize() - c->getModuleSize()) +
                              std::fabs(c->getModuleSize() - a->getModuleSize());
        float longest = 0.0f;
        if (countGap <= kStillMaxCountGap && sizeGap <= kStillMaxSizeGap && checkTriangle(a, b, c, longest)) {
            return {a, b, c};
        }
    }
    // No window fitted, so the head of the sorted list is returned although it has not passed the
    // checks.
    return {centers[0], centers[1], centers[2]};
}

// Builds the result in stages: the single picks first, then plausible triples from a filtered
// list, tried exhaustively when short and per cluster when long. All stages append to the same
// list, so duplicates are dropped across stages.
std::vector<Ref<FinderPatternInfo>> FinderPatternLocator::chooseTriples(const ReaderHints& hints,
                                                                        ErrorHandler& err) {
    // The selection reorders the candidates, so the positions and indices the
    // search keeps no longer match them.
    nearGrid.clear();
    confirmed.clear();
    std::vector<Ref<FinderPatternInfo>> out;
    if (centers.size() < 3) {
        err = ReaderErrorHandler("Could not find three finder patterns");
        return out;
    }
    // With exactly three candidates there is nothing to choose, so they are returned without the
    // size or triangle checks.
    if (centers.size() == 3) {
        appendInfo(centers[0], centers[1], centers[2], out);
        return out;
    }
    if (fpIsSelectBest != 0) {
        std::vector<Ref<FinderPattern>> picked = pickByCount(err);
        // A failed pick returns an empty vector, so the indexing below depends on this test.
        if (!err.failed()) {
            appendInfo(picked[0], picked[1], picked[2], out);
        }
    }
    if (fpIsSelectFileBest != 0) {
        std::vector<Ref<FinderPattern>> picked = pickForStill(err);
        if (!err.failed()) {
            appendInfo(picked[0], picked[1], picked[2], out);
        }
    }

    // The picks may have left the list in another order, and the cap below keeps only the first
    // matches, so this sort decides which candidates survive.
    sortPatterns(centers, SizeOrder());
    // A negative limit is turned into 0 before the cast, as it would otherwise become a huge
    // size_t and lift the cap.
    const size_t cap = hints.getAiFlag() ? kSmallListMax
                                         : static_cast<size_t>(fpInputMaxNum > 0 ? fpInputMaxNum : 0);
    std::vector<Ref<FinderPattern>> filtered;
    for (const Ref<FinderPattern>& center : centers) {
        if (filtered.size() >= cap) {
            break;
        }
        if (center->getModuleSize() >= fpMsMin && static_cast<float>(center->getCount()) >= fpCountMin) {
            filtered.push_back(center);
        }
    }

    const size_t m = filtered.size();
    // The single picks gathered in out are given up here as well, so an error always comes with an
    // empty list.
    if (m < 3) {
        err = ReaderErrorHandler("Could not find three finder patterns");
        return {};
    }
    // At most 10 patterns give at most 120 triples, so no limit on results is applied here. The AI
    // flag caps the list at this length, so with it the clustering below is not reached.
    if (m <= kSmallListMax) {
        for (size_t a = 0; a < m; ++a) {
            for (size_t b = a + 1; b < m; ++b) {
                for (size_t c = b + 1; c < m; ++c) {
                    if (isPlausibleTriple(filtered[a], filtered[b], filtered[c])) {
                        appendInfo(filtered[a], filtered[b], filtered[c], out);
                    }
                }
            }
        }
        return out;
    }

    // Long lists: only patterns of one cluster are combined.
    // More clusters than candidates would only be empty ones.
    int k = static_cast<int>(static_cast<float>(kFactor) * std::sqrt(static_cast<float>(m)) - 1.0f);
    k = std::clamp(k, 1, static_cast<int>(m));
    std::vector<std::vector<double>> features;
    features.reserve(m);
    for (const Ref<FinderPattern>& pattern : filtered) {
        // One row per pattern, in the order of filtered, because cluster members are indices that
        // are used to look patterns up there again. Count and size enter unscaled.
        features.push_back({static_cast<double>(pattern->getCount()), static_cast<double>(pattern->getModuleSize())});
    }
    std::vector<KMeansCluster> clusters =
        kmeans_cluster(features, static_cast<unsigned>(k), kKMeansIterations, kKMeansTolerance);

    for (size_t ci = 0; ci < clusters.size(); ++ci) {
        std::vector<int>& members = clusters[ci].members;
        if (members.size() < 3) {
            // A small cluster joins the next one when that is small as well.
            if (ci + 1 < clusters.size() && !members.empty() && clusters[ci + 1].members.size() < 3) {
                // The next cluster has its turn later in this loop, so the moved members count
                // there. Sizes 2, 1, 4 become 3 and 4, and both are combined; with sizes 2, 5 the
                // pair is left out.
                std::vector<int>& next = clusters[ci + 1].members;
                next.insert(next.end(), members.begin(), members.end());
            }
            continue;
        }
        std::vector<Ref<FinderPattern>> patterns;
        patterns.reserve(members.size());
        for (int member : members) {
            patterns.push_back(filtered[static_cast<size_t>(member)]);
        }
        // The limits can end a cluster early, so this order decides which triples are tried first.
        sortPatterns(patterns, CountSizeLabelOrder());

        combineCluster(patterns, out);
    }
    return out;
}

void FinderPatternLocator::combineCluster(const std::vector<Ref<FinderPattern>>& patterns,
                                          std::vector<Ref<FinderPatternInfo>>& out) const {
    // The limits are checked before every step of each loop; the first
    // failed check finishes the cluster.
    int accepted = 0;
    auto withinLimits = [&]() {
        // Both comparisons include equality, so work stops once a limit is passed: with 4, a fifth
        // triple is still accepted and then the cluster ends. The list size covers the picks and
        // earlier clusters too. The signed casts keep a negative limit below a size of 0.
        return accepted <= fpsClusterMax && static_cast<long>(out.size()) <= static_cast<long>(fpsResultMax);
    };
    const size_t count = patterns.size();
    for (size_t a = 0; a < count; ++a) {
        if (!withinLimits()) {
            return;
        }
        for (size_t b = a + 1; b < count; ++b) {
            if (!withinLimits()) {
                return;
            }
            for (size_t c = b + 1; c < count; ++c) {
                if (!withinLimits()) {
                    return;
                }
                if (isPlausibleTriple(patterns[a], patterns[b], patterns[c])) {
                    appendInfo(patterns[a], patterns[b], patterns[c], out);
                    // Counts every plausible triple, even one that appendInfo drops as a
                    // duplicate, so the per-cluster limit bounds accepted triples, not new list
                    // entries.
                    ++accepted;
                }
            }
        }
    }
}

}  // namespace qrcode
}  // namespace bcode
