#pragma once

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ResultPoint.h"

namespace bcode {
namespace datamatrix {

// One line between two corner candidates and how often the colour changes
// along it: the solid sides of the finder pattern change least.
class ResultPointsAndTransitions : public Counted {
public:
    ResultPointsAndTransitions(Ref<ResultPoint> from, Ref<ResultPoint> to, int transitions)
        : to(to), from(from), transitions(transitions) {}

    Ref<ResultPoint> getFrom() const { return from; }
    Ref<ResultPoint> getTo() const { return to; }
    int getTransitions() const { return transitions; }

private:
    Ref<ResultPoint> to;
    Ref<ResultPoint> from;
    int transitions;
};

}  // namespace datamatrix
}  // namespace bcode
