/*
 * Sums plain values, squares or squared deviations through one template; the three entry points
 * differ only in the term they pass, so they share one order of additions.
 */
#include "nn/layers/norm/OrderedSums.h"

namespace vorn {

namespace {

template <class Term>
float sum_in_order(const float* x, size_t n, float acc, SumTail tail, Term term) {
  size_t i = 0;
  // Skipping short runs leaves acc untouched: adding a zero sum would turn an acc of -0 into +0.
  if (n >= 8) {
    float a[4] = {0.f, 0.f, 0.f, 0.f};
    float b[4] = {0.f, 0.f, 0.f, 0.f};
    for (; i + 8 <= n; i += 8)
      for (int k = 0; k < 4; ++k) {
        a[k] += term(x[i + k]);
        b[k] += term(x[i + 4 + k]);
      }
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = a[k] + b[k];
    acc += (c[0] + c[2]) + (c[1] + c[3]);
  }
  // For n = 15 this leaves three singles after an eight and a four; with kSingles, seven follow
  // the eight.
  if (tail == SumTail::kFoursThenSingles && i + 4 <= n) {
    acc += (term(x[i]) + term(x[i + 2])) + (term(x[i + 1]) + term(x[i + 3]));
    i += 4;
  }
  for (; i < n; ++i) acc += term(x[i]);
  return acc;
}

}  // namespace

float ordered_sum(const float* x, size_t n, float acc, SumTail tail) {
  return sum_in_order(x, n, acc, tail, [](float v) { return v; });
}

float ordered_square_sum(const float* x, size_t n, float acc, SumTail tail) {
  return sum_in_order(x, n, acc, tail, [](float v) { return v * v; });
}

float ordered_deviation_sum(const float* x, size_t n, float mean, float acc, SumTail tail) {
  return sum_in_order(x, n, acc, tail, [mean](float v) {
    const float d = v - mean;
    return d * d;
  });
}

}  // namespace vorn
