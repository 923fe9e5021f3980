// Deterministic k-means over small real-valued feature vectors, used to group
// finder-pattern candidates of similar features before triples are tried.
#pragma once

#include <vector>

namespace bcode {

struct KMeansCluster {
    std::vector<double> centroid;
    // Indices into the input list, in ascending order of assignment.
    std::vector<int> members;
};

// Weighted Euclidean distance. Coordinate 0 is weighted by KMEANS_COUNT_FACTOR
// (default 0.0) and coordinate 1 by KMEANS_MS_FACTOR (default 1.0) of section
// FP_SELECT in "./global.ini"; further coordinates are unweighted. Vectors of
// different lengths are reported and are infinitely far apart.
double kmeans_distance(const std::vector<double>& a, const std::vector<double>& b);

// Clusters `data` into exactly k clusters seeded evenly (seed c is data[c * (N / k)]).
// Stops after maxIterations or when at most `tolerance` centroid coordinates moved.
// Empty input or k == 0 gives no clusters.
std::vector<KMeansCluster> kmeans_cluster(const std::vector<std::vector<double>>& data, unsigned k,
                                          unsigned maxIterations, unsigned tolerance);

}  // namespace bcode
