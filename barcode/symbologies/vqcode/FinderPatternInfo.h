// Three finder patterns taken as one symbol: the right-angle corner (top
// left) and its two neighbours.
#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/vqcode/FinderPattern.h"

namespace bcode {
namespace vqcode {

class FinderPatternInfo : public Counted {
public:
    // `ordered` is [bottom-left, top-left, top-right], as orderTriple gives it.
    explicit FinderPatternInfo(const std::vector<Ref<FinderPattern>>& ordered)
        : topLeft(ordered.at(1)), topRight(ordered.at(2)), bottomLeft(ordered.at(0)) {}

    Ref<FinderPattern> getTopLeft() const { return topLeft; }
    Ref<FinderPattern> getTopRight() const { return topRight; }
    Ref<FinderPattern> getBottomLeft() const { return bottomLeft; }

private:
    Ref<FinderPattern> topLeft;
    Ref<FinderPattern> topRight;
    Ref<FinderPattern> bottomLeft;
};

}  // namespace vqcode
}  // namespace bcode
