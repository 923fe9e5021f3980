/*
 * Finds finder patterns in still images by the connected regions a pixel row crosses, rather than
 * by run lengths alone. For each window of five runs it checks that the regions nest as ring, ring
 * and disc, then derives a module size from each region's area and requires the sizes to agree.
 * Accepted centres are gathered over the rows, which may let later rows be skipped, and the
 * selection step at the end forms the triples.
 */
#include "barcode/symbologies/vqcode/FileFinderPatternFinder.h"

#include <INIReader.h>

#include <cmath>

#include "barcode/core/common/IniFile.h"
#include "barcode/symbologies/vqcode/FinderPatternFinder.h"
#include "barcode/symbologies/vqcode/GlobalIni.h"

namespace bcode {
namespace vqcode {

namespace {

// The row step is 3 * height / 708 in whole numbers: a height of 1000 gives 4, and heights below
// 236 give 0, which find raises to 1.
constexpr unsigned kFileFinderPatternFinderRowStepDivisor = 177;
constexpr float kFileFinderPatternFinderPi = 3.1415927f;
// Ring areas in units of pi * moduleSize^2: disc radius 0.5, white ring 0.5
// to 1.7, black ring 1.7 to 2.5 modules.
constexpr float kBlackRingArea = 3.36f;
// The white ring is 1.7 squared less 0.5 squared, 2.89 - 0.25; the black ring is 6.25 - 2.89. With
// the disc's 0.25 they add up to 6.25, the square of the pattern radius.
constexpr float kWhiteRingArea = 2.64f;
constexpr float kPatternRadius = 2.5f;

const INIReader& fileFinderPatternFinderConfiguration() {
    static const INIReader GlobalIniReader_vqFinderFile = bcode::readIniFile("./global.ini");
    return GlobalIniReader_vqFinderFile;
}

// No region has this label (0 is a pixel outside the labelling).
constexpr int kUnknownLabel = -1;

// The region label of run `run` of row `row`, asked of the labelling only
// the first time: asking again would give the same label (a region is
// labelled once), and the first asking, which may label the region and so
// number it, comes in the order the windows ask in.
inline int runLabel(UnicomBlock& blocks, int* labels, const BitMatrix::RunValue* starts, int row, int run) {
    if (labels[run] == kUnknownLabel) {
        labels[run] = blocks.getBlockId(row, starts[run]);
    }
    return labels[run];
}

}  // namespace

FileFinderPatternFinder::FileFinderPatternFinder(Ref<BitMatrix> image, Ref<UnicomBlock> unicomBlock,
                                                 Ref<Counted> resultPointCallback)
    : image(image),
      unicomBlock(unicomBlock),
      resultPointCallback(resultPointCallback),
      nearGrid(image ? image->getWidth() : 0, image ? image->getHeight() : 0) {
    readTunables();
}

// The two error limits are in pixels of module size: the first bounds how far the region sizes may
// differ, the second how far the area and the row may disagree. The accept value is the module
// size from which find takes the centre from the ring's bounds.
void FileFinderPatternFinder::readTunables() {
    const INIReader& ini = fileFinderPatternFinderConfiguration();
    const char* const section = "VQ_FP_SELECT_FILE";
    selection = SelectionTunables::read(ini, section, 4.0f);
    blockAreaErr = static_cast<float>(iniReal(ini, section, "BLOCK_AREA_ERR", 3.0));
    blockMsErr = static_cast<float>(iniReal(ini, section, "BLOCK_MS_ERR", 1.0));
    blockAccept = iniRealToInt(ini, section, "BLOCK_ACCEPT", 4);
}

TripleList FileFinderPatternFinder::find(const ReaderHints& hints) {
    tryHarder = hints.isThorough();
    if (!image || !unicomBlock) {
        return {};
    }
    const int height = image->getHeight();
    image->initRunCaches();
    // A list sorted by an earlier call's selection no longer matches the grid.
    nearGrid.clear();
    confirmed.clear();
    unsigned skip = (3u * static_cast<unsigned>(height)) / (4u * kFileFinderPatternFinderRowStepDivisor);
    if (skip < 1 || tryHarder) {
        skip = 1;
    }
    const int iSkip = static_cast<int>(skip);
    UnicomBlock& blocks = *unicomBlock;
    for (int i = iSkip - 1; i < height; i += iSkip) {
        const int runCount = image->getRunCount(i);
        const BitMatrix::RunValue* lengths = image->getRunLengths(i);
        const BitMatrix::RunValue* starts = image->getRunStarts(i);
        // k starts on the first black run and moves only by even steps, so a window is always
        // black, white, black, white, black.
        int k = image->rowStartsWhite(i) ? 1 : 0;
        // Run numbers belong to one row, so the labels kept for the previous row must be wiped.
        runLabels.assign(static_cast<size_t>(runCount > 0 ? runCount : 0), kUnknownLabel);
        int* const labels = runLabels.data();
        while (k + 4 < runCount) {
            const int id0 = runLabel(blocks, labels, starts, i, k);
            // A row through the pattern cuts each ring twice, so the outer runs share one region
            // and the white runs another, while the middle run must be a region of its own. This
            // holds at any rotation.
            if (runLabel(blocks, labels, starts, i, k + 4) != id0 ||
                runLabel(blocks, labels, starts, i, k + 3) != runLabel(blocks, labels, starts, i, k + 1) ||
                id0 == runLabel(blocks, labels, starts, i, k + 2)) {
                k += 2;
                continue;
            }
            // The window's runs, read only where its regions make a ring.
            int b[5];
            int s[5];
            for (int r = 0; r < 5; ++r) {
                b[r] = starts[k + r];
                s[r] = lengths[k + r];
            }
            const float a0 = static_cast<float>(blocks.getBlockSize(i, b[0]));
            const float a1 = static_cast<float>(blocks.getBlockSize(i, b[1]));
            const float a2 = static_cast<float>(blocks.getBlockSize(i, b[2]));
            // Each area is solved for the module size. At 4 pixels per module the areas are about
            // 169, 133 and 12.6, and each of the three gives 4 again; their sum, about 314, gives
            // a radius of 10, which over 2.5 is 4 as well.
            const float m0 = std::sqrt(a0 / kFileFinderPatternFinderPi / kBlackRingArea);
            const float m1 = std::sqrt(a1 / kFileFinderPatternFinderPi / kWhiteRingArea);
            const float m2 = std::sqrt(a2 / kFileFinderPatternFinderPi * 4.0f);
            const float whole = std::sqrt((a0 + a1 + a2) / kFileFinderPatternFinderPi) / kPatternRadius;
            const float fromRuns = static_cast<float>(s[0] + s[1] + s[2] + s[3] + s[4]) / 5.0f;
            // A centre row of that pattern is 20 pixels wide, so the runs also give 4. The negated
            // form rejects NaN too.
            if (!(std::fabs(m0 - m1) <= blockAreaErr && std::fabs(m1 - m2) <= blockAreaErr &&
                  std::fabs(whole - fromRuns) < blockMsErr)) {
                k += 2;
                continue;
            }
            int x = b[2] + s[2] / 2;
            int y = i;
            // For larger patterns the middle of the outer ring's bounds replaces the scanned row,
            // which may cross the disc off centre. Rows 40 to 60 give y = 50. If either bound is
            // unavailable, the row and the middle of the disc run stay in use.
            if (whole >= static_cast<float>(blockAccept)) {
                int minRow = 0, minColumn = 0, maxRow = 0, maxColumn = 0;
                if (blocks.getBoundMin(i, b[0], minRow, minColumn) == 0 &&
                    blocks.getBoundMax(i, b[0], maxRow, maxColumn) == 0) {
                    y = static_cast<int>((minRow + maxRow) * 0.5);
                    x = static_cast<int>((minColumn + maxColumn) * 0.5);
                }
            }
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            if (Ref<FinderPattern> added = addObservation(possibleCenters, nearGrid, confirmed, fy, fx, whole)) {
                notifyResultPoint(resultPointCallback, *added);
            }
            const int skipRows = rowSkip(possibleCenters, confirmed, checkedCount, hasSkipped);
            if (s[2] < skipRows) {
                // The loop header still adds iSkip, so it is taken off here. With skipRows 30, a
                // disc run of 6 and a step of 4, i grows by 20 and then 4, 24 rows in all. The
                // test above keeps the net move at one row or more.
                i += skipRows - s[2] - iSkip;
                break;
            }
            // The window's five runs and the white run after it are passed over, which puts k on a
            // black run again.
            k += 6;
        }
    }
    return selectPatternSets(possibleCenters, selection);
}

}  // namespace vqcode
}  // namespace bcode
