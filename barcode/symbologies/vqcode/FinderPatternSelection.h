// Turning the candidates of a finder search into a short list of finder
// triples for the detector to try in order, and the helpers both finders
// share while they search (adding an observation, row skipping, the
// confirmed-triple test).
#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/KMeans.h"
#include "barcode/core/common/NearnessGrid.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/FinderPattern.h"
#include "barcode/symbologies/vqcode/FinderPatternInfo.h"

class INIReader;

namespace bcode {
namespace vqcode {

using PatternList = std::vector<Ref<FinderPattern>>;
using TripleList = std::vector<Ref<FinderPatternInfo>>;

// The finder's own values of the selection tunables.
struct SelectionTunables {
    float fpsMsVal = 1.0f;
    int fpInputMaxNum = 100;
    int fpFilterSize = 100;
    float fpCountMin = 1.0f;
    float fpMsMin = 1.0f;
    int fpsClusterMax = 4;
    int fpsResultMax = 16;
    int kFactor = 2;
    float fpRightAngle = 0.342f;
    float fpSmallAngle1 = 0.8191f;
    float fpSmallAngle2 = 0.5736f;

    // Reads the keys from `section` (and the three angles from FP_SELECT,
    // shared with the QR finder); `defaultMsMin` is the finder's FP_MS_MIN.
    static SelectionTunables read(const INIReader& ini, const char* section, float defaultMsMin);
};

// Clusters for N kept candidates: trunc(K_FACTOR * ln(N) - 1) in single
// precision, at least 1. More clusters than candidates would only be empty
// ones, so the count is held to N, and that is reported to the diagnostic
// sink (a K_FACTOR that large is a mistake in "./global.ini").
unsigned clusterCount(int kFactor, size_t n);
// In cluster order: a non-empty cluster of fewer than 3 members whose next
// cluster has fewer than 3 as well joins that one (its own list stays, but
// clusters that small yield nothing). The last cluster joins none.
void mergeSmallClusters(std::vector<KMeansCluster>& clusters);
// Sorts `candidates` in place (ending sorted by module size).
TripleList selectPatternSets(PatternList& candidates, const SelectionTunables& t);
// The first run of three similar candidates (after sorting by count and size)
// that forms a plausible triangle, else the first three; empty below three.
PatternList pickBestTriple(PatternList& candidates, const SelectionTunables& t);
bool checkTriple(const FinderPattern& a, const FinderPattern& b, const FinderPattern& c, const SelectionTunables& t);
bool checkTriangle(const FinderPattern& a, const FinderPattern& b, const FinderPattern& c,
                   const SelectionTunables& t);
// Appends the ordered triple unless the list already holds the same one.
void addPatternSet(Ref<FinderPattern> a, Ref<FinderPattern> b, Ref<FinderPattern> c, TripleList& list);
bool samePatternSet(Ref<FinderPatternInfo> x, Ref<FinderPatternInfo> y);
// [bottom-left, corner, top-right] in image coordinates (y downwards).
PatternList orderTriple(const PatternList& three);
void meanAndStdDev(const std::vector<float>& values, float& mean, float& deviation);

// Indices of the candidates seen at least twice, ascending: the only ones
// rowSkip can pair. addObservation keeps it beside the list, so a search
// with tens of thousands of candidates walks only those instead of the list.
using ConfirmedList = std::vector<uint32_t>;

// One observation at (row, column) of a module size: merged into the first
// candidate in list order that it is near, or appended as a new candidate;
// either way with the normal labels. `grid` holds the candidates' positions
// and `confirmed` the confirmed ones (both rebuilt here when the grid's size
// does not match the list). Answers the new candidate, or an empty reference
// when the observation was merged.
Ref<FinderPattern> addObservation(PatternList& candidates, NearnessGrid& grid, ConfirmedList& confirmed, float row,
                                  float column, float moduleSize);

// How many rows a search may skip once two confirmed candidates are known
// (may be negative: then none); 0 when no new pair qualifies. The pair is the
// first (a, b), a < b, both confirmed, b at or after `checkedCount`, whose
// module sizes differ by less than one.
int rowSkip(const PatternList& candidates, const ConfirmedList& confirmed, unsigned& checkedCount, bool& hasSkipped);
// Exactly three candidates of the normal labels whose module sizes agree.
bool hasConfirmedTriple(const PatternList& candidates);

}  // namespace vqcode
}  // namespace bcode
