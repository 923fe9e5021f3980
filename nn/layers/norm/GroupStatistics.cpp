/*
 * Turns sums over a group into a mean and a root, then folds these with the optional weights into
 * one scale and shift per group of values.
 */
#include "nn/layers/norm/GroupStatistics.h"

#include <cmath>

#include "nn/layers/norm/OrderedSums.h"

namespace vorn {

GroupStatistics statistics_from_sums(float sum, float deviation_sum, size_t n, float epsilon) {
  const float inv = 1.f / static_cast<float>(n);
  GroupStatistics s;
  s.mean = sum * inv;
  const float var = deviation_sum * inv;
  s.root = std::sqrt(static_cast<double>(var + epsilon));
  return s;
}

GroupStatistics group_statistics(const float* x, size_t n, float epsilon) {
  const float sum = ordered_sum(x, n);
  const float mean = sum * (1.f / static_cast<float>(n));
  return statistics_from_sums(sum, ordered_deviation_sum(x, n, mean), n, epsilon);
}

// With epsilon 0, the values 1 and 3 have mean 2 and root 1; gamma 2 and beta 5 give a = 2, b = 1,
// hence 3 and 7.
FoldedAffine fold_affine(const GroupStatistics& s, float gamma, float beta) {
  FoldedAffine f;
  f.a = static_cast<float>(static_cast<double>(gamma) / s.root);
  f.b = beta - f.a * s.mean;
  return f;
}

FoldedAffine fold_plain(const GroupStatistics& s) {
  FoldedAffine f;
  f.a = static_cast<float>(1.0 / s.root);
  f.b = -(f.a * s.mean);
  return f;
}

void multiply_add(float* x, size_t n, FoldedAffine f) {
  for (size_t i = 0; i < n; ++i) x[i] = x[i] * f.a + f.b;
}

}  // namespace vorn
