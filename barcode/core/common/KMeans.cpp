/*
 * Groups feature vectors by repeatedly assigning them to the nearest centroid and recomputing the
 * means, with no random choices. kmeans_cluster measures points with kmeans_distance, which in
 * turn takes two coordinate weights from weights(). These are read from the ini file at the first
 * distance between vectors of equal length and then stay fixed, so later edits to the file have no
 * effect on a running process.
 */
#include "barcode/core/common/KMeans.h"

#include <INIReader.h>

#include <cmath>
#include <limits>

#include "barcode/core/common/Diagnostics.h"
#include "barcode/core/common/IniFile.h"

namespace bcode {

namespace {

constexpr double kMaxWeight = 1.0e6;

struct KMeansWeights {
    float countFactor;
    float moduleSizeFactor;
};

// The weights come from "./global.ini", parsed once per process; a missing
// file, section or key keeps the default.
const KMeansWeights& weights() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const KMeansWeights values = [] {
        static const INIReader GlobalIniReader_kmeans = bcode::readIniFile("./global.ini");
        // A weight must be a finite number that cannot overflow a distance;
        // one outside is replaced by the nearest bound (NaN by the default).
        auto weight = [](const char* key, double fallback) {
            const double value = GlobalIniReader_kmeans.GetReal("FP_SELECT", key, fallback);
            // NaN fails both comparisons and so reaches the replacement below.
            if (value >= 0.0 && value <= kMaxWeight) {
                return static_cast<float>(value);
            }
            const double used = std::isnan(value) ? fallback : value < 0.0 ? 0.0 : kMaxWeight;
            diagnostic("./global.ini: FP_SELECT %s = %g is outside [0, %g]; %g is used", key, value, kMaxWeight, used);
            return static_cast<float>(used);
        };
        KMeansWeights w;
        w.countFactor = weight("KMEANS_COUNT_FACTOR", 0.0);
        w.moduleSizeFactor = weight("KMEANS_MS_FACTOR", 1.0);
        return w;
    }();
    return values;
}

}  // namespace

// With the default weights, (3, 2, 5) and (7, 5, 1) give 16 * 0 + 9 * 1 + 16 = 25, so the distance
// is 5.
double kmeans_distance(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        // The library never prints; the line goes to the host's diagnostic sink.
        diagnostic("Dimensions of two vectors must be same!!\n");
        return std::numeric_limits<double>::infinity();
    }
    const KMeansWeights& w = weights();
    double sum = 0.0;
    for (size_t j = 0; j < a.size(); ++j) {
        double d = a[j] - b[j];
        double sq = d * d;
        if (j == 0) {
            sq *= w.countFactor;
        } else if (j == 1) {
            sq *= w.moduleSizeFactor;
        }
        sum += sq;
    }
    return std::sqrt(sum);
}

std::vector<KMeansCluster> kmeans_cluster(const std::vector<std::vector<double>>& data, unsigned k,
                                          unsigned maxIterations, unsigned tolerance) {
    std::vector<KMeansCluster> clusters;
    if (data.empty() || k == 0) {
        return clusters;
    }
    const size_t n = data.size();
    const size_t dims = data[0].size();
    // Ten points and k = 3 give stride 3 and seeds 0, 3 and 6. With k above n the stride is 0 and
    // every seed is data[0].
    const size_t stride = n / k;
    clusters.resize(k);
    for (unsigned c = 0; c < k; ++c) {
        clusters[c].centroid = data[c * stride];
    }

    for (unsigned iteration = 0; iteration < maxIterations; ++iteration) {
        for (KMeansCluster& cluster : clusters) {
            cluster.members.clear();
        }
        for (size_t p = 0; p < n; ++p) {
            size_t best = 0;
            double bestDistance = kmeans_distance(clusters[0].centroid, data[p]);
            for (size_t c = 1; c < clusters.size(); ++c) {
                double d = kmeans_distance(clusters[c].centroid, data[p]);
                // The strict comparison leaves a tie, or a point infinitely far from all
                // centroids, with the lowest cluster index.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
            clusters[best].members.push_back(static_cast<int>(p));
        }

        unsigned changed = 0;
        for (KMeansCluster& cluster : clusters) {
            // An empty cluster keeps its centroid, as a mean would divide by zero, and may still
            // win points in a later pass.
            if (cluster.members.empty()) {
                continue;
            }
            for (size_t j = 0; j < dims && j < cluster.centroid.size(); ++j) {
                double sum = 0.0;
                for (int member : cluster.members) {
                    const std::vector<double>& point = data[static_cast<size_t>(member)];
                    sum += j < point.size() ? point[j] : 0.0;
                }
                double mean = sum / static_cast<double>(cluster.members.size());
                if (cluster.centroid[j] != mean) {
                    cluster.centroid[j] = mean;
                    ++changed;
                }
            }
        }
        // Members were assigned before this update of the centroids, so with a tolerance above 0
        // they can be one step behind the centroids returned.
        if (changed <= tolerance) {
            break;
        }
    }
    return clusters;
}

}  // namespace bcode
