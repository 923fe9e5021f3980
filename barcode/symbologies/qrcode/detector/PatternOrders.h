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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"

namespace bcode {
namespace qrcode {

// The orders below take handles to finder patterns, or anything that reads
// like one (the selection sorts copies of the keys; see PatternKeys).

// Number of labels that mark a dropped outer run (labelA != 0, labelB != 3).
template <typename Pattern>
inline int irregularLabels(const Pattern& p) {
    return (p.getLabelA() != 0 ? 1 : 0) + (p.getLabelB() != 3 ? 1 : 0);
}

// Larger count; then fewer irregular labels; then larger module size.
struct CountSizeLabelOrder {
    template <typename Handle>
    bool operator()(const Handle& a, const Handle& b) const {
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
    template <typename Handle>
    bool operator()(const Handle& a, const Handle& b) const {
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
    template <typename Handle>
    bool operator()(const Handle& a, const Handle& b) const {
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
    template <typename Handle>
    bool operator()(const Handle& a, const Handle& b) const {
        if (a->getCount() != b->getCount()) {
            return a->getCount() > b->getCount();
        }
        return irregularLabels(*a) > irregularLabels(*b);
    }
};

// Module size farther from the reference size (ties: irregular first).
struct FarSizeOrder {
    float reference;
    template <typename Handle>
    bool operator()(const Handle& a, const Handle& b) const {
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
    template <typename Handle>
    bool operator()(const Handle& a, const Handle& b) const {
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

// What the pattern orders read of a candidate, copied out once, so that a
// sort compares plain values: it compares each candidate many times, and in
// the sanitizer build every read through a handle to a (polymorphic)
// pattern is a checked access. Reads like a handle to a pattern.
struct PatternKeys {
    int count;
    float moduleSize;
    int labelA;
    int labelB;
    uint32_t index;

    int getCount() const { return count; }
    float getEstimatedModuleSize() const { return moduleSize; }
    int getLabelA() const { return labelA; }
    int getLabelB() const { return labelB; }
    const PatternKeys* operator->() const { return this; }
    const PatternKeys& operator*() const { return *this; }
};

// std::sort of the patterns by `order`, done on their keys. The sort makes
// the same comparisons with the same outcomes either way, so the patterns
// end in the same order, ties included.
template <typename Order>
void sortPatterns(std::vector<Ref<FinderPattern>>& patterns, Order order) {
    std::vector<PatternKeys> keys;
    keys.reserve(patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        const FinderPattern& pattern = *patterns[i];
        keys.push_back(PatternKeys{pattern.getCount(), pattern.getEstimatedModuleSize(), pattern.getLabelA(),
                                   pattern.getLabelB(), static_cast<uint32_t>(i)});
    }
    std::sort(keys.begin(), keys.end(), order);
    std::vector<Ref<FinderPattern>> sorted;
    sorted.reserve(patterns.size());
    for (const PatternKeys& key : keys) {
        sorted.push_back(std::move(patterns[key.index]));
    }
    patterns.swap(sorted);
}

// Larger triple score.
struct InfoScoreOrder {
    bool operator()(const Ref<FinderPatternInfo>& a, const Ref<FinderPatternInfo>& b) const {
        return a->getScore() > b->getScore();
    }
};

}  // namespace qrcode
}  // namespace bcode
