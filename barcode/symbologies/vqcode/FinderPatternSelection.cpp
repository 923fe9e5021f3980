/*
 * Keeps the candidate list while an image is scanned and afterwards turns it into ordered triples.
 * During the scan addObservation merges or appends sightings, while rowSkip and hasConfirmedTriple
 * tell the finder how far to jump and when to stop. Then selectPatternSets puts one preferred
 * triple first, clusters the candidates by count and module size, and tries triples within the
 * clusters. It may sort the caller's list, whereas the grid and the confirmed list hold indices
 * into it, so both must be cleared before observations are added again.
 */
#include "barcode/symbologies/vqcode/FinderPatternSelection.h"

#include <INIReader.h>

#include <algorithm>
#include <cmath>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/KMeans.h"
#include "barcode/symbologies/vqcode/GlobalIni.h"

namespace bcode {
namespace vqcode {

namespace {

constexpr unsigned kVqKMeansIterations = 100;
constexpr unsigned kVqKMeansTolerance = 0;
// Three pairwise gaps add up to twice the range, so these limits mean counts at most 1 apart and
// module sizes at most 2.5 apart.
constexpr int kBestMaxCountGap = 2;
constexpr float kBestMaxSizeGap = 5.0f;

bool byCountAndSize(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) {
    if (a->getCount() != b->getCount()) {
        return a->getCount() > b->getCount();
    }
    return a->getModuleSize() > b->getModuleSize();
}

bool bySize(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) {
    return a->getModuleSize() > b->getModuleSize();
}

int labelRank(const FinderPattern& p) {
    return (p.getLabelA() != 0 ? 1 : 0) + (p.getLabelB() != 3 ? 1 : 0);
}

bool byCountLabelsAndSize(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) {
    if (a->getCount() != b->getCount()) {
        return a->getCount() > b->getCount();
    }
    const int ra = labelRank(*a);
    const int rb = labelRank(*b);
    if (ra != rb) {
        return ra < rb;
    }
    return a->getModuleSize() > b->getModuleSize();
}

float patternDistanceSquared(const FinderPattern& a, const FinderPattern& b) {
    const float dx = a.getX() - b.getX();
    const float dy = a.getY() - b.getY();
    return dx * dx + dy * dy;
}

float distance(const FinderPattern& a, const FinderPattern& b) {
    return static_cast<float>(std::sqrt(static_cast<double>(patternDistanceSquared(a, b))));
}

}  // namespace

SelectionTunables SelectionTunables::read(const INIReader& ini, const char* section, float defaultMsMin) {
    SelectionTunables t;
    t.fpsMsVal = static_cast<float>(iniReal(ini, section, "FPS_MS_VAL", 1.0));
    t.fpInputMaxNum = iniInt(ini, section, "FP_INPUT_MAX_NUM", 100);
    t.fpFilterSize = iniRealToInt(ini, section, "FP_FILTER_SIZE", 100);
    t.fpCountMin = static_cast<float>(iniReal(ini, section, "FP_COUNT_MIN", 1.0));
    t.fpMsMin = static_cast<float>(iniReal(ini, section, "FP_MS_MIN", defaultMsMin));
    t.fpsClusterMax = iniInt(ini, section, "FPS_CLUSTER_MAX", 4);
    t.fpsResultMax = iniInt(ini, section, "FPS_RESULT_MAX", 16);
    t.kFactor = iniInt(ini, section, "K_FACTOR", 2);
    // The three angle limits are cosines and come from FP_SELECT whatever section was passed. The
    // defaults allow about 70 to 110 degrees at the corner and 35 to 55 at the other two points.
    t.fpRightAngle = static_cast<float>(iniReal(ini, "FP_SELECT", "FP_RIGHT_ANGLE", 0.342));
    t.fpSmallAngle1 = static_cast<float>(iniReal(ini, "FP_SELECT", "FP_SMALL_ANGLE1", 0.8191));
    t.fpSmallAngle2 = static_cast<float>(iniReal(ini, "FP_SELECT", "FP_SMALL_ANGLE2", 0.5736));
    return t;
}

unsigned clusterCount(int kFactor, size_t n) {
    // Grows with the logarithm of n: a factor of 2 and 20 candidates give 2 * 2.996 - 1 = 4.99,
    // cut to 4.
    const float value = static_cast<float>(kFactor) * std::log(static_cast<float>(n)) - 1.0f;
    if (!(value >= 1.0f)) {
        return 1;
    }
    if (value >= static_cast<float>(n)) {
        diagnostic("vqcode finder selection: K_FACTOR %d asks for %.0f clusters of %zu candidates; %zu are made",
                   kFactor, static_cast<double>(value), n, n);
        return static_cast<unsigned>(n);
    }
    return static_cast<unsigned>(value);
}

// Passes clusters of one or two on to the next small one, so that strays can still form a group of
// three. Sizes 1, 1, 1 become 1, 2, 3. The source keeps its members but stays below three, and
// selectPatternSets skips such groups.
void mergeSmallClusters(std::vector<KMeansCluster>& clusters) {
    for (size_t ci = 0; ci + 1 < clusters.size(); ++ci) {
        std::vector<int>& members = clusters[ci].members;
        std::vector<int>& next = clusters[ci + 1].members;
        if (!members.empty() && members.size() < 3 && next.size() < 3) {
            next.insert(next.end(), members.begin(), members.end());
        }
    }
}

void meanAndStdDev(const std::vector<float>& values, float& mean, float& deviation) {
    if (values.empty()) {
        mean = 0.0f;
        deviation = 0.0f;
        return;
    }
    double sum = 0.0;
    for (float v : values) {
        sum += v;
    }
    mean = static_cast<float>(sum / static_cast<double>(values.size()));
    double squares = 0.0;
    for (float v : values) {
        const double d = static_cast<double>(v) - mean;
        squares += d * d;
    }
    deviation = static_cast<float>(std::sqrt(squares / static_cast<double>(values.size())));
}

// Once the sides are sorted, the longest faces the corner, and the law of cosines gives the angles
// without knowing which point is which. Sides 30, 40, 50 give 0, 0.8 and 0.6 and pass the default
// limits; legs of 30 and 45 give 0.832 and fail.
bool checkTriangle(const FinderPattern& a, const FinderPattern& b, const FinderPattern& c,
                   const SelectionTunables& t) {
    float sides[3] = {patternDistanceSquared(a, b), patternDistanceSquared(b, c), patternDistanceSquared(a, c)};
    std::sort(sides, sides + 3);
    const float h2 = sides[2];
    const float l1s = sides[1];
    const float l2s = sides[0];
    const float h = std::sqrt(h2);
    const float l1 = std::sqrt(l1s);
    const float l2 = std::sqrt(l2s);
    const float cosR = (l1s + l2s - h2) / (2.0f * l1 * l2);
    const float cos1 = (h2 + l1s - l2s) / (2.0f * h * l1);
    const float cos2 = (h2 + l2s - l1s) / (2.0f * h * l2);
    // Coincident points give NaN here, and NaN passes no bound.
    return std::fabs(cosR) <= t.fpRightAngle && cos1 >= t.fpSmallAngle2 && cos1 <= t.fpSmallAngle1 &&
           cos2 >= t.fpSmallAngle2 && cos2 <= t.fpSmallAngle1;
}

bool checkTriple(const FinderPattern& a, const FinderPattern& b, const FinderPattern& c, const SelectionTunables& t) {
    const float ma = a.getModuleSize();
    const float mb = b.getModuleSize();
    const float mc = c.getModuleSize();
    const float m = (ma + mb + mc) / 3.0f;
    // Root of the summed squares, not divided by three. Sizes 4, 4.5, 5 give 0.71 and pass a limit
    // of 1; 4, 5, 6 give 1.41 and fail.
    const float spread = std::sqrt((ma - m) * (ma - m) + (mb - m) * (mb - m) + (mc - m) * (mc - m));
    if (!(spread < t.fpsMsVal)) {
        return false;
    }
    return checkTriangle(a, b, c, t);
}

// Not the core's corner ordering: on a straight line (cross product 0) this
// one turns the triple round, the core's keeps it as it is.
PatternList orderTriple(const PatternList& p) {
    const float d01 = distance(*p[0], *p[1]);
    const float d12 = distance(*p[1], *p[2]);
    const float d02 = distance(*p[0], *p[2]);
    Ref<FinderPattern> a, b, c;
    // The corner b is the point facing the longest side; on a tie the earlier branch wins.
    if (d12 >= d01 && d12 >= d02) {
        b = p[0];
        a = p[1];
        c = p[2];
    } else if (d02 >= d12 && d02 >= d01) {
        b = p[1];
        a = p[0];
        c = p[2];
    } else {
        b = p[2];
        a = p[0];
        c = p[1];
    }
    // Rows grow downwards, so a (0, 10), b (0, 0), c (10, 0) give 100 and stay bottom-left,
    // top-left, top-right. A negative product means a and c are the other way round.
    const float cross = (c->getX() - b->getX()) * (a->getY() - b->getY()) -
                        (a->getX() - b->getX()) * (c->getY() - b->getY());
    if (cross > 0.0f) {
        return {a, b, c};
    }
    return {c, b, a};
}

bool samePatternSet(Ref<FinderPatternInfo> x, Ref<FinderPatternInfo> y) {
    if (!x) {
        return false;
    }
    if (!y) {
        return true;
    }
    // Called with a module size of 1, isNear passes its size test for any non-negative size, so
    // only the position counts: within one pixel both ways.
    auto near = [](const Ref<FinderPattern>& p, const Ref<FinderPattern>& q) {
        return p->isNear(1.0f, q->getY(), q->getX());
    };
    return near(x->getTopLeft(), y->getTopLeft()) && near(x->getTopRight(), y->getTopRight()) &&
           near(x->getBottomLeft(), y->getBottomLeft());
}

void addPatternSet(Ref<FinderPattern> a, Ref<FinderPattern> b, Ref<FinderPattern> c, TripleList& list) {
    // Ordering comes first, so the same corner given in another order is found as a duplicate. The
    // entry already listed is kept.
    Ref<FinderPatternInfo> info(new FinderPatternInfo(orderTriple({a, b, c})));
    for (const Ref<FinderPatternInfo>& existing : list) {
        if (samePatternSet(info, existing)) {
            return;
        }
    }
    list.push_back(info);
}

// Sorts the caller's list by count and size, then slides over neighbours for the first three that
// agree and form a right-angled corner. If no window passes, the top three are returned untested.
PatternList pickBestTriple(PatternList& candidates, const SelectionTunables& t) {
    const size_t n = candidates.size();
    if (n < 3) {
        return {};
    }
    std::stable_sort(candidates.begin(), candidates.end(), byCountAndSize);
    PatternList best = {candidates[0], candidates[1], candidates[2]};
    for (size_t s = 0; s + 2 < n; ++s) {
        const FinderPattern& w0 = *candidates[s];
        const FinderPattern& w1 = *candidates[s + 1];
        const FinderPattern& w2 = *candidates[s + 2];
        const int countGap = std::abs(w1.getCount() - w0.getCount()) + std::abs(w2.getCount() - w1.getCount()) +
                             std::abs(w0.getCount() - w2.getCount());
        const float sizeGap = std::fabs(w0.getModuleSize() - w1.getModuleSize()) +
                              std::fabs(w1.getModuleSize() - w2.getModuleSize()) +
                              std::fabs(w2.getModuleSize() - w0.getModuleSize());
        if (countGap <= kBestMaxCountGap && sizeGap <= kBestMaxSizeGap && checkTriangle(w0, w1, w2, t)) {
            best = {candidates[s], candidates[s + 1], candidates[s + 2]};
            break;
        }
    }
    return best;
}

TripleList selectPatternSets(PatternList& candidates, const SelectionTunables& t) {
    TripleList result;
    const size_t n = candidates.size();
    if (n < 3) {
        return result;
    }
    // Exactly three candidates are taken as they are, without a check of size or angle.
    if (n == 3) {
        addPatternSet(candidates[0], candidates[1], candidates[2], result);
        return result;
    }
    const PatternList best = pickBestTriple(candidates, t);
    addPatternSet(best[0], best[1], best[2], result);

    std::stable_sort(candidates.begin(), candidates.end(), bySize);
    PatternList kept;
    // Filtering starts only above fpFilterSize; at or below it the count and size minimums are not
    // applied. The list runs from large to small, so the cap drops the smallest patterns.
    if (n > static_cast<size_t>(std::max(t.fpFilterSize, 0))) {
        for (const Ref<FinderPattern>& p : candidates) {
            if (static_cast<long>(kept.size()) > static_cast<long>(t.fpInputMaxNum)) {
                break;
            }
            if (static_cast<float>(p->getCount()) >= t.fpCountMin && p->getModuleSize() >= t.fpMsMin) {
                kept.push_back(p);
            }
        }
    } else {
        kept = candidates;
    }
    if (kept.size() < 3) {
        return result;
    }
    const unsigned k = clusterCount(t.kFactor, kept.size());
    std::vector<std::vector<double>> features;
    features.reserve(kept.size());
    for (const Ref<FinderPattern>& p : kept) {
        features.push_back({static_cast<double>(p->getCount()), static_cast<double>(p->getModuleSize())});
    }
    std::vector<KMeansCluster> clusters = kmeans_cluster(features, k, kVqKMeansIterations, kVqKMeansTolerance);
    mergeSmallClusters(clusters);
    for (size_t ci = 0; ci < clusters.size(); ++ci) {
        const std::vector<int>& members = clusters[ci].members;
        if (members.size() < 3) {
            continue;
        }
        PatternList group;
        for (int index : members) {
            if (index >= 0 && static_cast<size_t>(index) < kept.size()) {
                group.push_back(kept[static_cast<size_t>(index)]);
            }
        }
        // The loops below take triples in this order and stop at a limit, so often-seen patterns
        // with normal labels get their turn first.
        std::stable_sort(group.begin(), group.end(), byCountLabelsAndSize);
        int accepted = 0;
        bool stop = false;
        const size_t g = group.size();
        for (size_t a = 0; a < g && !stop; ++a) {
            for (size_t b = a + 1; b < g && !stop; ++b) {
                for (size_t c = b + 1; c < g; ++c) {
                    // Tested before a triple is added, so limits of 4 and 16 admit 5 per cluster
                    // and 17 in all. accepted also counts triples that addPatternSet dropped as
                    // duplicates.
                    if (accepted > t.fpsClusterMax ||
                        static_cast<long>(result.size()) > static_cast<long>(t.fpsResultMax)) {
                        stop = true;
                        break;
                    }
                    if (checkTriple(*group[a], *group[b], *group[c], t)) {
                        addPatternSet(group[a], group[b], group[c], result);
                        ++accepted;
                    }
                }
            }
        }
    }
    return result;
}

Ref<FinderPattern> addObservation(PatternList& candidates, NearnessGrid& grid, ConfirmedList& confirmed, float row,
                                  float column, float moduleSize) {
    // Sizes differ when the grid was cleared while candidates remain. Everything is then indexed
    // anew, with confirmed holding the indices seen at least twice in rising order, which the
    // binary searches need.
    if (grid.size() != candidates.size()) {
        grid.clear();
        confirmed.clear();
        for (size_t i = 0; i < candidates.size(); ++i) {
            const FinderPattern& p = *candidates[i];
            grid.add(p.getX(), p.getY());
            if (p.getCount() >= 2) {
                confirmed.push_back(static_cast<uint32_t>(i));
            }
        }
    }
    const long near = grid.firstNear(
        column, row, moduleSize, [&](uint32_t index) { return candidates[index]->isNear(moduleSize, row, column); });
    if (near >= 0) {
        const uint32_t index = static_cast<uint32_t>(near);
        Ref<FinderPattern>& p = candidates[index];
        Ref<FinderPattern> merged = p->mergeEstimate(row, column, moduleSize);
        merged->setLabelA(0);
        // The setter adds 3, so this stores the normal pair (0, 3).
        merged->setLabelB(0);
        // Must run while p is still the old pattern, whose position tells the grid where the entry
        // was.
        grid.move(index, p->getX(), p->getY(), merged->getX(), merged->getY());
        // Only the step from one sighting to two inserts the index, which keeps it unique.
        if (p->getCount() < 2 && merged->getCount() >= 2) {
            confirmed.insert(std::lower_bound(confirmed.begin(), confirmed.end(), index), index);
        }
        p = merged;
        return Ref<FinderPattern>();
    }
    Ref<FinderPattern> added(new FinderPattern(column, row, moduleSize));
    added->setLabelA(0);
    added->setLabelB(0);
    candidates.push_back(added);
    grid.add(column, row);
    return added;
}

// Looks for two confirmed patterns of like size and returns half the amount by which their column
// distance exceeds their row distance. Centres (100, 50) and (220, 60) give (120 - 10) / 2 = 55.
// The result can be zero or negative, and hasSkipped is set all the same.
int rowSkip(const PatternList& candidates, const ConfirmedList& confirmed, unsigned& checkedCount, bool& hasSkipped) {
    const size_t n = candidates.size();
    if (n < 2 || n <= checkedCount) {
        return 0;
    }
    // The pair's second candidate lies at or after checkedCount: mostly no
    // candidate there is confirmed, and then there is nothing to walk.
    const auto fresh = std::lower_bound(confirmed.begin(), confirmed.end(), checkedCount);
    if (fresh != confirmed.end()) {
        for (auto ia = confirmed.begin(); ia != confirmed.end() && *ia + 1 < n; ++ia) {
            const FinderPattern& pa = *candidates[*ia];
            // Starting after *ia and not before fresh visits each pair once and leaves out pairs
            // whose second member lies below checkedCount.
            for (auto ib = std::upper_bound(fresh, confirmed.end(), *ia); ib != confirmed.end(); ++ib) {
                const FinderPattern& pb = *candidates[*ib];
                if (!(std::fabs(pa.getModuleSize() - pb.getModuleSize()) < 1.0f)) {
                    continue;
                }
                hasSkipped = true;
                const float gap = std::fabs(pa.getX() - pb.getX()) - std::fabs(pa.getY() - pb.getY());
                // Positions come from the image, so the gap is finite and small.
                return static_cast<int>(gap) / 2;
            }
        }
    }
    // Until another candidate is appended, later calls return at once.
    checkedCount = static_cast<unsigned>(n);
    return 0;
}

bool hasConfirmedTriple(const PatternList& candidates) {
    if (candidates.size() != 3) {
        return false;
    }
    float total = 0.0f;
    for (const Ref<FinderPattern>& p : candidates) {
        if (p->getLabelA() != 0 || p->getLabelB() != 3) {
            return false;
        }
        // Only confirmed patterns add to the total, yet it is divided by three, so a single
        // unconfirmed one fails the test: sizes 5, 5, 5 with one seen once give average 3.33 and
        // deviation 5 against 0.5.
        if (p->getCount() >= 2) {
            total += p->getModuleSize();
        }
    }
    const float average = total / 3.0f;
    float deviation = 0.0f;
    for (const Ref<FinderPattern>& p : candidates) {
        deviation += std::fabs(p->getModuleSize() - average);
    }
    return deviation <= 0.05f * total;
}

}  // namespace vqcode
}  // namespace bcode
