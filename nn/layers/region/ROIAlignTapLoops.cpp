// The SSE2 form's sample loop (ROIAlignTaps.h); SSE2 is every x86-64
// processor's base, so it builds with the library's own flags.
#include <emmintrin.h>

#include "nn/layers/region/ROIAlignTaps.h"

namespace vorn {

void roi_align_sum_taps_paired(const float* channel, const SampleTap* taps, const TapBin* bins, int bin_count,
                               TapAverage average, float* out) {
  for (int b = 0; b < bin_count; ++b) {
    const TapBin& bin = bins[b];
    float sum = 0.f;
    for (int k = 0; k < bin.samples; ++k, ++taps) {
      const __m128 values = _mm_setr_ps(channel[taps->position[0]], channel[taps->position[1]],
                                        channel[taps->position[2]], channel[taps->position[3]]);
      const __m128 products = _mm_mul_ps(_mm_loadu_ps(taps->weight), values);
      // (p1 + p2, p2 + p1, p3 + p4, p4 + p3), then (p3 + p4) + (p1 + p2).
      const __m128 pairs = _mm_add_ps(products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(2, 3, 0, 1)));
      sum += _mm_cvtss_f32(_mm_add_ss(_mm_movehl_ps(pairs, pairs), pairs));
    }
    if (bin.samples == 0)
      out[b] = 0.f;
    else if (average == TapAverage::divide)
      out[b] = sum / bin.divisor;
    else
      out[b] = sum * (1.f / bin.divisor);
  }
}

}  // namespace vorn
