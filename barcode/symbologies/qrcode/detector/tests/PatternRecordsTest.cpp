#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "barcode/symbologies/qrcode/detector/AlignmentPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPattern.h"
#include "barcode/symbologies/qrcode/detector/FinderPatternInfo.h"
#include "barcode/symbologies/qrcode/detector/PatternOrders.h"

using namespace bcode;
using namespace bcode::qrcode;

namespace {

Ref<FinderPattern> pattern(float x, float y, float size, int observations = 1) {
    Ref<FinderPattern> p(new FinderPattern(x, y, size));
    for (int i = 1; i < observations; ++i) {
        p = p->mergeEstimate(y, x, size);
    }
    return p;
}

TEST(FinderPattern, NearnessNeedsPositionAndSimilarSize) {
    FinderPattern p(100.0f, 50.0f, 10.0f);
    // Size 25 differs by 15: more than 1 and more than 10.
    EXPECT_FALSE(p.isNear(25.0f, 50.0f, 100.0f));
    EXPECT_TRUE(p.isNear(18.0f, 50.0f + 18.0f, 100.0f - 18.0f));
    EXPECT_FALSE(p.isNear(18.0f, 50.0f + 18.5f, 100.0f));
    // i is the row, j the column.
    EXPECT_TRUE(p.isNear(10.0f, 59.0f, 91.0f));
    EXPECT_FALSE(p.isNear(10.0f, 91.0f, 59.0f));
    AlignmentPattern a(20.0f, 30.0f, 2.0f);
    EXPECT_TRUE(a.isNear(2.5f, 31.0f, 22.0f));
    EXPECT_FALSE(a.isNear(2.5f, 33.0f, 20.0f));
}

TEST(FinderPattern, MergingAveragesTheFirstThreeObservationsOnly) {
    Ref<FinderPattern> p(new FinderPattern(10.0f, 20.0f, 3.0f));
    p->setLabelA(2);
    p->setLabelB(1);
    Ref<FinderPattern> two = p->mergeEstimate(22.0f, 12.0f, 5.0f);
    EXPECT_FLOAT_EQ(two->getX(), 11.0f);
    EXPECT_FLOAT_EQ(two->getY(), 21.0f);
    EXPECT_FLOAT_EQ(two->getModuleSize(), 4.0f);
    EXPECT_EQ(two->getCount(), 2);
    // Labels of a merged pattern start at their defaults.
    EXPECT_EQ(two->getLabelA(), 0);
    EXPECT_EQ(two->getLabelB(), 3);
    Ref<FinderPattern> three = two->mergeEstimate(24.0f, 14.0f, 7.0f);
    EXPECT_FLOAT_EQ(three->getX(), 12.0f);
    EXPECT_EQ(three->getCount(), 3);
    Ref<FinderPattern> four = three->mergeEstimate(100.0f, 100.0f, 50.0f);
    EXPECT_FLOAT_EQ(four->getX(), three->getX());
    EXPECT_FLOAT_EQ(four->getY(), three->getY());
    EXPECT_FLOAT_EQ(four->getModuleSize(), three->getModuleSize());
    EXPECT_EQ(four->getCount(), 4);

    Ref<AlignmentPattern> a(new AlignmentPattern(10.0f, 20.0f, 2.0f));
    Ref<AlignmentPattern> m = a->mergeEstimate(22.0f, 14.0f, 4.0f);
    EXPECT_FLOAT_EQ(m->getX(), 12.0f);
    EXPECT_FLOAT_EQ(m->getY(), 21.0f);
    EXPECT_FLOAT_EQ(m->getEstimatedModuleSize(), 3.0f);
}

TEST(FinderPattern, LabelsAcceptOnlyTheThreeDropStates) {
    FinderPattern p(0, 0, 1);
    const int values[] = {0, 1, 2, 3, 7, -1};
    const int expectedA[] = {0, 1, 2, 2, 2, 2};
    const int expectedB[] = {3, 4, 5, 5, 5, 5};
    for (int i = 0; i < 6; ++i) {
        p.setLabelA(values[i]);
        p.setLabelB(values[i]);
        EXPECT_EQ(p.getLabelA(), expectedA[i]) << values[i];
        EXPECT_EQ(p.getLabelB(), expectedB[i]) << values[i];
    }
}

TEST(FinderPatternInfo, ScoresRewardRightIsoscelesTrianglesAndObservations) {
    // Element order: bottom-left, top-left, top-right.
    FinderPatternInfo right({pattern(0, 100, 4), pattern(0, 0, 4), pattern(100, 0, 4)});
    EXPECT_FLOAT_EQ(right.getAngleScore(), 1.0f);
    EXPECT_FLOAT_EQ(right.getScore(), 0.5f);
    EXPECT_FLOAT_EQ(right.getTopLeft()->getX(), 0.0f);
    EXPECT_FLOAT_EQ(right.getBottomLeft()->getY(), 100.0f);

    // Ten or more observations in total give the full count half.
    FinderPatternInfo seen({pattern(0, 100, 4, 4), pattern(0, 0, 4, 4), pattern(100, 0, 4, 4)});
    EXPECT_FLOAT_EQ(seen.getScore(), 1.0f);

    // A 60-degree corner: A = 60, B = C = 60: min(70, 70) / 100.
    FinderPatternInfo equilateral({pattern(0, 0, 4), pattern(100, 0, 4), pattern(50, 86.60254f, 4)});
    EXPECT_NEAR(equilateral.getAngleScore(), 0.70f, 1e-4);

    // Coinciding corners have no angles: score 0, never NaN.
    FinderPatternInfo flat({pattern(5, 5, 4), pattern(5, 5, 4), pattern(50, 5, 4)});
    EXPECT_FLOAT_EQ(flat.getAngleScore(), 0.0f);
    EXPECT_FALSE(std::isnan(flat.getScore()));

    const auto sides = FinderPatternInfo::sortedSquaredSides(*pattern(0, 0, 1), *pattern(3, 0, 1), *pattern(0, 4, 1));
    EXPECT_EQ(sides, (std::array<float, 3>{25.0f, 16.0f, 9.0f}));
}

TEST(PatternOrders, SortKeysAndTieBreaks) {
    std::vector<Ref<FinderPattern>> list = {pattern(1, 0, 3.0f, 2), pattern(2, 0, 5.0f, 3), pattern(3, 0, 4.0f, 2),
                                            pattern(4, 0, 6.0f, 1)};
    auto xs = [&list]() {
        std::vector<int> out;
        for (const auto& p : list) out.push_back(static_cast<int>(p->getX()));
        return out;
    };
    std::sort(list.begin(), list.end(), CountSizeOrder());
    EXPECT_EQ(xs(), (std::vector<int>{2, 3, 1, 4}));
    std::sort(list.begin(), list.end(), SizeOrder());
    EXPECT_EQ(xs(), (std::vector<int>{4, 2, 3, 1}));
    std::sort(list.begin(), list.end(), CountNearSizeOrder{3.2f});
    EXPECT_EQ(xs(), (std::vector<int>{2, 1, 3, 4}));
    std::sort(list.begin(), list.end(), FarSizeOrder{4.4f});
    EXPECT_EQ(xs(), (std::vector<int>{4, 1, 2, 3}));
    std::sort(list.begin(), list.end(), XOrder());
    EXPECT_EQ(xs(), (std::vector<int>{1, 2, 3, 4}));

    // Irregular labels count against a pattern before its size does.
    Ref<FinderPattern> plainSmall = pattern(10, 0, 3.0f, 2);
    Ref<FinderPattern> labelledLarge = pattern(11, 0, 6.0f, 2);
    labelledLarge->setLabelA(1);
    std::vector<Ref<FinderPattern>> labelled = {labelledLarge, plainSmall};
    std::sort(labelled.begin(), labelled.end(), CountSizeLabelOrder());
    EXPECT_FLOAT_EQ(labelled[0]->getX(), 10.0f);
    // Ties of the count order put the less trustworthy entry first, so that
    // the selection's "drop the first" rule drops it.
    EXPECT_TRUE(CountOrder()(labelledLarge, plainSmall));
    EXPECT_FALSE(CountOrder()(plainSmall, labelledLarge));
    Ref<FinderPattern> plainTwin = pattern(12, 0, 6.0f, 2);
    EXPECT_TRUE(SizeOrder()(plainTwin, labelledLarge));
    EXPECT_FALSE(SizeOrder()(labelledLarge, plainTwin));
    EXPECT_TRUE(FarSizeOrder{4.0f}(labelledLarge, plainTwin));
}

// The selection sorts copies of the patterns' keys rather than the patterns:
// the order must come out exactly as std::sort's on the patterns, ties
// included, or the triples it tries (and so what is decoded) would change.
// Lists long enough for the introsort's partitioning, with few distinct
// keys so that nearly every comparison is a tie.
TEST(PatternOrders, KeySortMatchesSortOfPatterns) {
    uint32_t state = 12345;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    for (const size_t length : {5u, 17u, 40u, 300u, 2000u}) {
        std::vector<Ref<FinderPattern>> list;
        for (size_t i = 0; i < length; ++i) {
            Ref<FinderPattern> p = pattern(static_cast<float>(i), 0.0f, 1.0f + 0.5f * static_cast<float>(next(4)),
                                           1 + static_cast<int>(next(3)));
            p->setLabelA(static_cast<int>(next(3)));
            p->setLabelB(static_cast<int>(next(3)));
            list.push_back(p);
        }
        auto check = [&list](auto order, const char* name) {
            std::vector<Ref<FinderPattern>> expected = list;
            std::sort(expected.begin(), expected.end(), order);
            std::vector<Ref<FinderPattern>> actual = list;
            sortPatterns(actual, order);
            ASSERT_EQ(actual.size(), expected.size());
            for (size_t i = 0; i < actual.size(); ++i) {
                ASSERT_EQ(actual[i].get(), expected[i].get())
                    << name << ", " << list.size() << " patterns, place " << i;
            }
        };
        check(CountOrder(), "count");
        check(CountSizeOrder(), "count, size");
        check(CountSizeLabelOrder(), "count, size, labels");
        check(SizeOrder(), "size");
        check(FarSizeOrder{2.0f}, "far from 2");
        check(CountNearSizeOrder{1.7f}, "count, near 1.7");
    }
}

}  // namespace
