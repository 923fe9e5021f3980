// AVX2 level file: the grouped confidence (GridCellScores.avx.cpp) built
// with the AVX2 flags, and the class search that gathers eight channels at
// a time.
#include "nn/layers/detect/GridCellScores.avx.cpp"

#include <immintrin.h>

#include <cfloat>
#include <climits>

namespace vorn {
namespace level_avx2 {

int best_class_by_eights(const float* first_score, size_t channel_step, int class_count, float* best_score) {
  float running = -FLT_MAX;
  int best = 0;
  int k = 0;
  // The gather's indexes are 32-bit: 7 steps must fit.
  if (channel_step <= static_cast<size_t>(INT_MAX / 7)) {
    const int step = static_cast<int>(channel_step);
    const __m256i offsets = _mm256_setr_epi32(0, step, 2 * step, 3 * step, 4 * step, 5 * step, 6 * step, 7 * step);
    for (; k + 8 <= class_count; k += 8) {
      const __m256 v = _mm256_i32gather_ps(first_score + static_cast<size_t>(k) * channel_step, offsets, 4);
      // maxps returns its second operand for a NaN lane: NaN scores fall
      // back to the running maximum and never win, as in a scan.
      const __m256 m = _mm256_max_ps(v, _mm256_set1_ps(running));
      __m128 x = _mm_max_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1));
      x = _mm_max_ps(x, _mm_movehl_ps(x, x));
      x = _mm_max_ss(x, _mm_shuffle_ps(x, x, 1));
      const float group_max = _mm_cvtss_f32(x);
      if (!(group_max > running)) continue;
      const int equal = _mm256_movemask_ps(_mm256_cmp_ps(v, _mm256_set1_ps(group_max), _CMP_EQ_OQ));
      const int lane = __builtin_ctz(static_cast<unsigned>(equal));
      float lanes[8];
      _mm256_storeu_ps(lanes, v);
      running = lanes[lane];
      best = k + lane;
    }
  }
  for (; k < class_count; ++k) {
    const float v = first_score[static_cast<size_t>(k) * channel_step];
    if (v > running) {
      running = v;
      best = k;
    }
  }
  *best_score = running;
  return best;
}

}  // namespace level_avx2
}  // namespace vorn
