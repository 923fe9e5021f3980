#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ByteMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace vqcode {
namespace decoder {

// One ray cast from the symbol's centre by the line reader.
struct LineCounters {
    ArrayRef<int> runs;                 // run lengths along the major axis
    std::vector<ResultPoint> points;    // every pixel counted
    bool startsDark = false;            // colour of the first run
    float darkRatio = 0.0f;             // dark share of the counted pixels
    float angle = 0.0f;                 // degrees; 0 left, 90 up
};

// Turns the sampled grids of a detected symbol (54 modules of F pixels a side)
// into the 1152 module values (index 16 * sector + ring, 1 for dark). Three
// independent readings: a pixel vote on the binary grid, a grey-level
// reading against a reference band of rings, and rays cast from the centre.
// Tunables come from section VQCODE_DECODE of "./global.ini" on every call.
class CountersReader : public Counted {
public:
    CountersReader(Ref<BitMatrix> binaryGrid, ArrayRef<Ref<ResultPoint>> points, float moduleSize);

    // Takes the grey grid and its dimensions and centre; null is ignored.
    void setGreyGrid(Ref<ByteMatrix> greyGrid);

    // Fill all 1152 entries of the caller's array (which must hold them).
    void readByVoting(ArrayRef<int> modules);
    // False, with the array untouched, when there is no grey grid or the
    // reference band holds no module that any pixel falls into: the reading
    // has no threshold then and the caller goes on to its next reader.
    bool readByGreyLevel(ArrayRef<int> modules);
    // Replaces the caller's array with the rays' reading. Clears the pixels
    // around the finder and alignment patterns of the binary grid in place.
    void readByLines(ArrayRef<int>& modules);

    // Steps of the line reader, open for tests.
    void readLine(float slope, int step, bool majorX, LineCounters& line);
    static void mergeShortRuns(LineCounters& line);
    void fillSector(int sector, const LineCounters& line);
    // What the rays have written so far (1152 values).
    ArrayRef<int> getLineModules() const { return lineModules; }

private:
    void clearPatterns();

    Ref<BitMatrix> binaryGrid;
    Ref<ByteMatrix> greyGrid;
    ArrayRef<Ref<ResultPoint>> points;
    float moduleSize;
    int gridHeight;
    int gridWidth;
    Ref<ResultPoint> centre;
    ArrayRef<int> lineModules;
};

}  // namespace decoder
}  // namespace vqcode
}  // namespace bcode
