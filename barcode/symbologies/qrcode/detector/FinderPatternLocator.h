// Finds the 7x7 finder patterns of QR symbols in a binarized image and hands
// back candidate triples, best first. One locator serves one detection.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/NearnessGrid.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"

namespace bcode {
namespace qrcode {

class FinderPatternLocator {
public:
    // The observer (the hints' attached object) is kept but never called.
    FinderPatternLocator(Ref<BitMatrix> image, Ref<UnicomBlock> block, Ref<Counted> observer);

    // Scans the whole image, then chooses triples; sorted by score, highest
    // first. Empty whenever the selection leaves an error in the handler.
    std::vector<Ref<FinderPatternInfo>> locate(const ReaderHints& hints, ErrorHandler& err);

    // Candidates in order of first sighting (the selection reorders them).
    const std::vector<Ref<FinderPattern>>& getCenters() const { return centers; }

    // Search steps, public so that tests can pin them down one by one.
    // The 1:1:3:1:1 test on five run lengths; it may drop an outer run that
    // does not fit and records which in dropState (0 none, 1 first, 2 last, 3 both).
    bool isFinderRatio(const int runs[5]);
    bool confirmCandidate(const int runs[5], int row, int endColumn);
    bool addCandidate(float row, float column, float moduleSize, int rowState, int columnState);
    int rowSkip();

    // Selection of triples among the candidates (a separate source file).
    void readTunables();
    std::vector<Ref<FinderPatternInfo>> chooseTriples(const ReaderHints& hints, ErrorHandler& err);
    std::vector<Ref<FinderPattern>> pickByCount(ErrorHandler& err);
    std::vector<Ref<FinderPattern>> pickForStill(ErrorHandler& err);
    bool isPlausibleTriple(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b,
                           const Ref<FinderPattern>& c) const;
    bool checkTriangle(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b, const Ref<FinderPattern>& c,
                       float& longestSquaredSide) const;
    static void appendInfo(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b, const Ref<FinderPattern>& c,
                           std::vector<Ref<FinderPatternInfo>>& list);
    // (bottom-left, top-left, top-right): the top-left is the corner opposite
    // the longest side.
    static std::vector<Ref<FinderPattern>> arrangeCorners(const Ref<FinderPattern>& p0, const Ref<FinderPattern>& p1,
                                                          const Ref<FinderPattern>& p2);
    static bool sameCorners(const FinderPatternInfo& existing, const FinderPatternInfo& added);

    int dropState = 0;

    // A re-check's centre (NaN when the runs there are no finder pattern)
    // and module size, by value: an out-parameter puts the caller's local in
    // a checked stack frame in the sanitizer build.
    struct Recheck {
        float center;
        float moduleSize;
    };

    // Section FP_SELECT of "./global.ini".
    float fpsMsVal = 1.0f;
    int fpIsSelectBest = 1;
    int fpIsSelectFileBest = 1;
    int fpInputMaxNum = 100;
    int fpFilterSize = 100;
    float fpCountMin = 2.0f;
    float fpMsMin = 1.0f;
    int fpsClusterMax = 4;
    int fpsResultMax = 12;
    int kFactor = 2;
    float fpRightAngle = 0.342f;
    float fpSmallAngle1 = 0.8191f;
    float fpSmallAngle2 = 0.5736f;
    float blockAreaErr = 3.0f;
    float blockMsErr = 1.0f;
    int blockAccept = 4;

private:
    void rowPass(int& step);
    void componentPass(int step);
    // The ratio test on five run lengths given one by one.
    bool isFinderRatio(int r0, int r1, int r2, int r3, int r4);
    static int totalForDropState(const int runs[5], int state);
    static int totalForDropState(int r0, int r1, int r2, int r3, int r4, int state);
    // Every plausible triple of one cluster's patterns, within the limits
    // FPS_CLUSTER_MAX (per cluster) and FPS_RESULT_MAX (whole list).
    void combineCluster(const std::vector<Ref<FinderPattern>>& patterns,
                        std::vector<Ref<FinderPatternInfo>>& out) const;
    // Rebuilds the candidates' index when it no longer matches the list.
    // The test inline, the rebuild apart: it is asked at every candidate,
    // and in the sanitizer build the rebuild's frame is a checked one.
    void syncCandidateIndex() {
        if (nearGrid.size() != centers.size()) {
            rebuildCandidateIndex();
        }
    }
    void rebuildCandidateIndex();
    // Whether a candidate came since rowSkip()'s last walk (and there are two).
    bool hasUnwalkedCandidates() const { return centers.size() > 1 && centers.size() > skipCheckedCount; }
    // rowSkip(), whose first test is made here: it fails at nearly every
    // call, before a checked frame.
    int rowSkipIfNew() { return hasUnwalkedCandidates() ? rowSkip() : 0; }
    Recheck recheck(bool vertical, int start, int fixed, int maxCount, int expectedTotal);
    // Appends a horizontal re-check's result to a column's cache (apart, as
    // emplace_back takes its arguments by reference).
    static void cacheRecheck(std::vector<std::pair<int, float>>& entries, int row, float column);
    void buildColumns();
    // Modules of `black` (or white) from p on, stepping by direction, inside
    // [0, limit), at most cap of them.
    static int runFrom(const BitMatrix::Word* line, int p, int direction, int limit, bool black, int cap);

    uint32_t skipCheckedCount = 0;
    // Per image column: (row, centre column) of successful horizontal re-checks.
    std::vector<std::vector<std::pair<int, float>>> recheckCache;
    Ref<BitMatrix> image;
    // The image transposed, one column a row of words, made at the first
    // vertical re-check of a search.
    std::vector<BitMatrix::Word> columns;
    size_t columnStride = 0;
    bool columnsBuilt = false;
    std::vector<Ref<FinderPattern>> centers;
    // The positions of `centers`, for addCandidate's look-up, and the indices
    // of the confirmed ones (seen at least twice), ascending, for rowSkip's.
    // Both are rebuilt when the grid's size no longer matches the list (the
    // selection reorders and shortens it, and clears the grid).
    NearnessGrid nearGrid;
    std::vector<uint32_t> confirmed;
    bool skipPairFound = false;
    Ref<Counted> observer;
    Ref<UnicomBlock> block;
};

}  // namespace qrcode
}  // namespace bcode
