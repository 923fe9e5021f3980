// The grid's look-up against a walk over every point, on random points (some
// off the picture), moves, and reaches from zero to beyond the picture.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/NearnessGrid.h"

namespace bcode {
namespace {

struct Point {
    float x, y;
};

bool within(const Point& p, float x, float y, float reach) {
    return std::fabs(x - p.x) <= reach && std::fabs(y - p.y) <= reach;
}

// What a walk over the whole list answers: the first point within reach
// whose index is accepted.
template <class Accept>
long firstByWalk(const std::vector<Point>& points, float x, float y, float reach, Accept accept) {
    for (size_t i = 0; i < points.size(); ++i) {
        if (within(points[i], x, y, reach) && accept(static_cast<uint32_t>(i))) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

TEST(BcodeNearnessGrid, AnswersAsAWalkOverEveryPoint) {
    struct Case {
        int width, height;
        float maxReach;
    };
    // A picture smaller than one cell, a common one, a long strip and one
    // large enough that its cells grow beyond the usual size.
    for (const Case& c : {Case{10, 10, 3}, Case{640, 480, 12}, Case{3000, 40, 40}, Case{40000, 300, 900}}) {
        std::mt19937 random(static_cast<unsigned>(c.width * 7 + c.height));
        std::uniform_real_distribution<float> x(-20.0f, c.width + 20.0f);
        std::uniform_real_distribution<float> y(-20.0f, c.height + 20.0f);
        std::uniform_real_distribution<float> reach(0.0f, c.maxReach);
        NearnessGrid grid(c.width, c.height);
        std::vector<Point> points;
        int found = 0;
        for (int step = 0; step < 3000; ++step) {
            const float qx = x(random), qy = y(random), r = reach(random);
            // Every third index refused, as the callers' size test refuses some.
            auto accept = [](uint32_t index) { return index % 3 != 1; };
            const long expected = firstByWalk(points, qx, qy, r, accept);
            const long answer = grid.firstNear(
                qx, qy, r, [&](uint32_t index) { return within(points[index], qx, qy, r) && accept(index); });
            ASSERT_EQ(answer, expected) << c.width << "x" << c.height << " step " << step;
            if (answer >= 0) {
                ++found;
                // Merged points move a little, as an averaged centre does.
                Point& p = points[static_cast<size_t>(answer)];
                const Point moved{(p.x + qx) / 2.0f, (p.y + qy) / 2.0f};
                grid.move(static_cast<uint32_t>(answer), p.x, p.y, moved.x, moved.y);
                p = moved;
            } else {
                points.push_back({qx, qy});
                grid.add(qx, qy);
            }
        }
        EXPECT_EQ(grid.size(), points.size());
        EXPECT_GT(found, 100) << "the cases must merge as well as add";
    }
}

TEST(BcodeNearnessGrid, OddPositionsAndReaches) {
    NearnessGrid grid(100, 100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    grid.add(50, 50);
    grid.add(nan, 10);
    grid.add(-inf, inf);
    auto all = [](uint32_t) { return true; };
    // No distance is at most a negative or NaN reach.
    EXPECT_EQ(grid.firstNear(50, 50, -1.0f, all), -1);
    EXPECT_EQ(grid.firstNear(50, 50, nan, all), -1);
    // An infinite reach covers every cell, so accept() sees every point.
    std::vector<uint32_t> seen;
    EXPECT_EQ(grid.firstNear(50, 50, inf,
                             [&](uint32_t index) {
                                 seen.push_back(index);
                                 return index == 2;
                             }),
              2);
    EXPECT_EQ(seen.size(), 3u);
    grid.clear();
    EXPECT_EQ(grid.size(), 0u);
    EXPECT_EQ(grid.firstNear(50, 50, inf, all), -1);
    // A degenerate picture still has one cell.
    NearnessGrid empty(0, -5);
    empty.add(3, 4);
    EXPECT_EQ(empty.firstNear(3, 4, 0.0f, all), 0);
}

}  // namespace
}  // namespace bcode
