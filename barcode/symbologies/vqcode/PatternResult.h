// What the detector derived from one finder triple: module size, symbol size
// and the candidates for the alignment pattern, tried in order.
#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/AlignmentPattern.h"
#include "barcode/symbologies/vqcode/FinderPatternInfo.h"

namespace bcode {
namespace vqcode {

class PatternResult : public Counted {
public:
    explicit PatternResult(Ref<FinderPatternInfo> info) : finderPatternInfo(info) {}

    Ref<FinderPatternInfo> finderPatternInfo;
    std::vector<Ref<AlignmentPattern>> alignmentCandidates;
    Ref<AlignmentPattern> chosenAlignment;
    int dimension = 0;
    float moduleSize = 0.0f;
};

}  // namespace vqcode
}  // namespace bcode
