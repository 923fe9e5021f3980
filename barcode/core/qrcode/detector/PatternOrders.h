// Orderings of finder patterns and triples used by the finder search and its
// selection. Each is a strict "comes before" test; where a larger key comes
// first, a comes before b only when its key is strictly larger.
#pragma once

#include <cmath>

#include "barcode/core/common/Ref.h"
#include "barcode/core/qrcode/detector/FinderPattern.h"
#include "barcode/core/qrcode/detector/FinderPatternInfo.h"

namespace bcode {
namespace qrcode {

// Number of labels that mark a dropped outer run (labelA != 0, labelB != 3).
inline int irregularLabels(const FinderPattern& p) {
    return (p.getLabelA() != 0 ? 1 : 0) + (p.getLabelB() != 3 ? 1 : 0);
}

// Larger count; then fewer irregular labels; then larger module size.
struct CountSizeLabelOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        const int la = irregularLabels(*a);
        const int lb = irregularLabels(*b);
        if (la != lb) {
            return la < lb;
        }
        return a->getEstimatedModuleSize() > b->getEstimatedModuleSize();
    }
};

// Larger count; then larger module size.
struct CountSizeOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        return a->getEstimatedModuleSize() > b->getEstimatedModuleSize();
    }
};

// Larger count; then module size nearer the reference size.
struct CountNearSizeOrder {
    float reference;
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        return std::fabs(a->getEstimatedModuleSize() - reference) <
               std::fabs(b->getEstimatedModuleSize() - reference);
    }
};

// Larger count.
struct CountOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        return a->getCount() > b->getCount();
    }
};

// Module size farther from the reference size.
struct FarSizeOrder {
    float reference;
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        return std::fabs(a->getEstimatedModuleSize() - reference) >
               std::fabs(b->getEstimatedModuleSize() - reference);
    }
};

// Larger module size.
struct SizeOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        return a->getEstimatedModuleSize() > b->getEstimatedModuleSize();
    }
};

// Smaller x.
struct XOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        return a->getX() < b->getX();
    }
};

// Smaller y.
struct YOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        return a->getY() < b->getY();
    }
};

// Larger triple score.
struct InfoScoreOrder {
    bool operator()(const Ref<FinderPatternInfo>& a, const Ref<FinderPatternInfo>& b) const {
        return a->getScore() > b->getScore();
    }
};

}  // namespace qrcode
}  // namespace bcode
