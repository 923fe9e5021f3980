// Candidates for the alignment pattern of one finder triple, near the fourth
// corner of the parallelogram the three finder patterns span: the estimate
// itself (still images), a solid component of the expected size along a row
// or column (video frames) and the first component met by four rays that
// lies close enough to the estimate.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/UnicomBlock.h"
#include "barcode/symbologies/vqcode/AlignmentPattern.h"
#include "barcode/symbologies/vqcode/FinderPatternInfo.h"

namespace bcode {
namespace vqcode {

class AlignmentPatternFinder : public Counted {
public:
    AlignmentPatternFinder(Ref<BitMatrix> image, Ref<FinderPatternInfo> info, Ref<UnicomBlock> unicomBlock);

    std::vector<Ref<AlignmentPattern>> find(const ReaderHints& hints);
    // Null when no component fits.
    Ref<AlignmentPattern> findByBlockShape(float x, float y, float moduleSize);
    // Never null: the estimate itself when no component qualifies.
    Ref<AlignmentPattern> findByRays(float x, float y, float moduleSize);

private:
    Ref<BitMatrix> image;
    Ref<UnicomBlock> unicomBlock;
    std::vector<Ref<FinderPattern>> patterns;
    Ref<FinderPatternInfo> finderPatternInfo;
};

}  // namespace vqcode
}  // namespace bcode
