// Orderings of finder patterns and triples used by the finder search and its
// selection. Each is a strict "comes before" test; where a larger key comes
// first, a comes before b only when its key is strictly larger.
//
// Entries with equal keys may come in any order. Where the selection keeps
// the first entries of a sorted list, equal entries are ordered with the
// more trustworthy ones first: those whose row and column tests used all five
// runs (fewer irregular labels). Where it drops the first entry of a tie (the
// count order, whose "nothing to choose between" case drops the first) or
// erases from the front (the far-size order), the least trustworthy come first.
#pragma once

#include <cmath>

#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"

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

// Larger count; then larger module size (ties: regular first).
struct CountSizeOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        if (a->getEstimatedModuleSize() != b->getEstimatedModuleSize()) {
            return a->getEstimatedModuleSize() > b->getEstimatedModuleSize();
        }
        return irregularLabels(*a) < irregularLabels(*b);
    }
};

// Larger count; then module size nearer the reference size (ties: regular first).
struct CountNearSizeOrder {
    float reference;
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        const float da = std::fabs(a->getEstimatedModuleSize() - reference);
        const float db = std::fabs(b->getEstimatedModuleSize() - reference);
        if (da != db) {
            return da < db;
        }
        return irregularLabels(*a) < irregularLabels(*b);
    }
};

// Larger count (ties: irregular first, see above).
struct CountOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        return irregularLabels(*a) > irregularLabels(*b);
    }
};

// Module size farther from the reference size (ties: irregular first).
struct FarSizeOrder {
    float reference;
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        const float da = std::fabs(a->getEstimatedModuleSize() - reference);
        const float db = std::fabs(b->getEstimatedModuleSize() - reference);
        if (da != db) {
            return da > db;
        }
        return irregularLabels(*a) > irregularLabels(*b);
    }
};

// Larger module size (ties: regular first).
struct SizeOrder {
    bool operator()(const Ref<FinderPattern>& a, const Ref<FinderPattern>& b) const {
        if (a->getEstimatedModuleSize() != b->getEstimatedModuleSize()) {
            return a->getEstimatedModuleSize() > b->getEstimatedModuleSize();
        }
        return irregularLabels(*a) < irregularLabels(*b);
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
