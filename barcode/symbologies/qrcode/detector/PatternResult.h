// What the QR detector derived from one finder triple: the symbol's estimated
// size and version and the candidates for its fourth reference point.
#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/detector/AlignmentPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"

namespace bcode {
namespace qrcode {

class PatternResult : public Counted {
public:
    explicit PatternResult(Ref<FinderPatternInfo> info) : finderPatternInfo(info) {}

    Ref<FinderPatternInfo> finderPatternInfo;
    // Best first; empty until the detector builds the result, then always
    // ending with the (0, 0) "no fourth point" candidate.
    std::vector<Ref<AlignmentPattern>> alignmentCandidates;
    int dimension = 0;
    int versionNumber = 0;
    float moduleSize = 0.0f;
};

}  // namespace qrcode
}  // namespace bcode
