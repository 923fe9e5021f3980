/*
 * Checks k-means clustering on small hand-made vectors, where coordinate 0 is a count and
 * coordinate 1 a module size. The tests go from the distance measure to the seeds, then to
 * assignment and centroid updates, and end with degenerate input. The third argument of
 * kmeans_cluster limits the iterations, so passing 0 exposes the bare seeds.
 */
#include <gtest/gtest.h>

#include <vector>

#include "barcode/core/common/KMeans.h"

using bcode::kmeans_cluster;
using bcode::kmeans_distance;
using bcode::KMeansCluster;

namespace {

std::vector<std::vector<double>> points(std::initializer_list<std::pair<double, double>> list) {
    std::vector<std::vector<double>> out;
    for (const auto& p : list) {
        out.push_back({p.first, p.second});
    }
    return out;
}

// With the default weights the count (coordinate 0) does not matter.
TEST(KMeans, DistanceWeighsOnlyTheModuleSizeByDefault) {
    EXPECT_DOUBLE_EQ(kmeans_distance({1.0, 4.0}, {9.0, 4.0}), 0.0);
    EXPECT_DOUBLE_EQ(kmeans_distance({1.0, 4.0}, {1.0, 7.0}), 3.0);
    // Further coordinates are unweighted.
    EXPECT_DOUBLE_EQ(kmeans_distance({0.0, 0.0, 3.0}, {0.0, 4.0, 0.0}), 5.0);
}

// The seed step is the integer quotient 11 / 5 = 2.
TEST(KMeans, SeedsAreEvenlySpacedAndClustersSplitBySize) {
    // Eleven candidates, k = 5: seeds are points 0, 2, 4, 6 and 8.
    const auto data = points({{2, 3.0}, {2, 3.1}, {1, 6.0}, {1, 6.1}, {3, 9.0}, {3, 9.2},
                              {1, 12.0}, {2, 12.1}, {1, 15.0}, {1, 15.2}, {1, 15.1}});
    const std::vector<KMeansCluster> clusters = kmeans_cluster(data, 5, 0, 0);
    ASSERT_EQ(clusters.size(), 5u);
    EXPECT_DOUBLE_EQ(clusters[0].centroid[1], 3.0);
    EXPECT_DOUBLE_EQ(clusters[1].centroid[1], 6.0);
    EXPECT_DOUBLE_EQ(clusters[2].centroid[1], 9.0);
    EXPECT_DOUBLE_EQ(clusters[3].centroid[1], 12.0);
    EXPECT_DOUBLE_EQ(clusters[4].centroid[1], 15.0);
    for (const KMeansCluster& c : clusters) {
        EXPECT_TRUE(c.members.empty()) << "no iteration ran";
    }

    const std::vector<KMeansCluster> done = kmeans_cluster(data, 5, 100, 0);
    const std::vector<std::vector<int>> expected = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9, 10}};
    for (size_t c = 0; c < 5; ++c) {
        EXPECT_EQ(done[c].members, expected[c]) << "cluster " << c;
    }
    // The mean of 15.0, 15.2 and 15.1; the tolerance absorbs rounding in the sum.
    EXPECT_NEAR(done[4].centroid[1], 15.1, 1e-12);
    EXPECT_NEAR(done[4].centroid[0], 1.0, 1e-12);
}

// Four points and two clusters give seeds 0 and 2, both equal to every point, so cluster 0 takes
// them all. Cluster 1 has no members to average and stays at its seed.
TEST(KMeans, TiesGoToTheLowestClusterAndEmptyClustersKeepTheirCentroid) {
    // Identical vectors: every point is equally near every seed.
    const auto same = points({{1, 5.0}, {1, 5.0}, {1, 5.0}, {1, 5.0}});
    const std::vector<KMeansCluster> clusters = kmeans_cluster(same, 2, 10, 0);
    EXPECT_EQ(clusters[0].members, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(clusters[1].members.empty());
    EXPECT_DOUBLE_EQ(clusters[1].centroid[1], 5.0);
}

// The seed step 2 / 4 is 0, so all four seeds are the first point. In the single iteration both
// points tie and go to cluster 0, whose centroid becomes (2 + 8) / 2 = 5; the others stay at 2.
TEST(KMeans, MoreClustersThanPointsSeedsEverythingWithTheFirstPoint) {
    const auto data = points({{1, 2.0}, {1, 8.0}});
    const std::vector<KMeansCluster> clusters = kmeans_cluster(data, 4, 1, 0);
    ASSERT_EQ(clusters.size(), 4u);
    for (const KMeansCluster& c : clusters) {
        EXPECT_DOUBLE_EQ(c.centroid[1], c.members.empty() ? 2.0 : 5.0);
    }
    EXPECT_EQ(clusters[0].members, (std::vector<int>{0, 1}));
    EXPECT_TRUE(kmeans_cluster({}, 3, 10, 0).empty());
    EXPECT_TRUE(kmeans_cluster(data, 0, 10, 0).empty());
}

}  // namespace
