// The statistics InstanceNorm, GroupNorm and LayerNorm take of a group of n
// values, in two passes (OrderedSums.h): inv = 1 / n in float, mean = T * inv
// for the sum T, var = Q * inv for the sum Q of squared deviations from that
// mean (the biased variance), and root = sqrt(var + epsilon), the addition
// in float and the root in double.
#pragma once

#include <cstddef>

namespace vorn {

struct GroupStatistics {
  float mean;
  double root;
};

// From the two sums of a group of n values.
GroupStatistics statistics_from_sums(float sum, float deviation_sum, size_t n, float epsilon);

// Of one contiguous group.
GroupStatistics group_statistics(const float* x, size_t n, float epsilon);

// The folded affine step x = x * a + b (each step rounded), with
// a = gamma / root in double rounded once, b = beta - a * mean.
struct FoldedAffine {
  float a;
  float b;
};
FoldedAffine fold_affine(const GroupStatistics& s, float gamma, float beta);
// The same without weights: a = 1 / root in double, b = -(a * mean).
FoldedAffine fold_plain(const GroupStatistics& s);

void multiply_add(float* x, size_t n, FoldedAffine f);

}  // namespace vorn
