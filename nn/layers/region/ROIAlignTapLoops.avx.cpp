// AVX level file: compiled with -mavx only (ROIAlignTapLoops.avx2.cpp builds
// it again with the AVX2 flags); plain code over raw data. The AVX and AVX2
// forms both run this loop, so it uses nothing beyond AVX and fuses no
// multiply and add.
#include <immintrin.h>

#include "nn/layers/region/ROIAlignTaps.h"

#if defined(__AVX2__)
#define VORN_ROI_ALIGN_LEVEL level_avx2
#else
#define VORN_ROI_ALIGN_LEVEL level_avx
#endif

namespace vorn {
namespace VORN_ROI_ALIGN_LEVEL {

void roi_align_sum_taps_chained(const float* channel, const SampleTap* taps, const TapBin* bins, int bin_count,
                                TapAverage average, float* out) {
  for (int b = 0; b < bin_count; ++b) {
    const TapBin& bin = bins[b];
    float sum = 0.f;
    for (int k = 0; k < bin.samples; ++k, ++taps) {
      const __m128 values = _mm_setr_ps(channel[taps->position[0]], channel[taps->position[1]],
                                        channel[taps->position[2]], channel[taps->position[3]]);
      float p[4];
      _mm_storeu_ps(p, _mm_mul_ps(_mm_loadu_ps(taps->weight), values));
      sum += ((p[1] + p[0]) + p[2]) + p[3];
    }
    if (bin.samples == 0)
      out[b] = 0.f;
    else if (average == TapAverage::divide)
      out[b] = sum / bin.divisor;
    else
      out[b] = sum * (1.f / bin.divisor);
  }
}

}  // namespace VORN_ROI_ALIGN_LEVEL
}  // namespace vorn

#undef VORN_ROI_ALIGN_LEVEL
