// The 2x2 pack 8 kernels (Conv2x2Pack8Kernels.h), written once: the SSE2
// build of this file has none, Conv2x2Pack8Kernels.avx.cpp builds the AVX
// member (each product rounded, then added) and .avx2.cpp the AVX2 members
// (fused multiply-adds; float16 rows widened exactly by vcvtph2ps). A pixel
// starts from what the output holds (the bias, then the sums of the input
// groups before) and takes its 32 products in one chain, tap by tap and
// input lane by input lane, so a pixel gives the same bits in the pair loop
// and the single loop.
#include "nn/layers/conv/Conv2x2Pack8Kernels.h"

#include "nn/layers/core/VectorMath.h"

namespace vorn {
namespace VORN_LEVEL {
namespace {

#if defined(__AVX__)

VORN_VECTOR_INLINE __m256 conv2x2_madd(__m256 acc, float x, __m256 w) {
#if defined(__FMA__)
  return _mm256_fmadd_ps(_mm256_set1_ps(x), w, acc);
#else
  return _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(x), w));
#endif
}

// Row `row` (8 * tap + input lane) of a block: the 8 output lanes' weights.
template <bool Halves>
VORN_VECTOR_INLINE __m256 conv2x2_row(const char* block, int row) {
#if defined(__F16C__)
  if constexpr (Halves) return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + row));
#else
  static_assert(!Halves, "float16 rows are widened by F16C");
#endif
  return _mm256_loadu_ps(reinterpret_cast<const float*>(block) + 8 * row);
}

// The input element of tap t for the pixel whose row-0 element is r0[0].
VORN_VECTOR_INLINE const float* conv2x2_tap(const float* r0, const float* r1, int t) {
  return (t < 2 ? r0 : r1) + 8 * (t & 1);
}

// Pixels j and j + 1: each weight row is read (and widened) once for both.
template <bool Halves>
VORN_VECTOR_INLINE void conv2x2_pair(const char* block, const float* r0, const float* r1, float* out) {
  __m256 a0 = _mm256_loadu_ps(out);
  __m256 a1 = _mm256_loadu_ps(out + 8);
  for (int t = 0; t < 4; ++t) {
    const float* x = conv2x2_tap(r0, r1, t);
    for (int i = 0; i < 8; ++i) {
      const __m256 w = conv2x2_row<Halves>(block, 8 * t + i);
      a0 = conv2x2_madd(a0, x[i], w);
      a1 = conv2x2_madd(a1, x[8 + i], w);
    }
  }
  _mm256_storeu_ps(out, a0);
  _mm256_storeu_ps(out + 8, a1);
}

template <bool Halves>
VORN_VECTOR_INLINE void conv2x2_single(const char* block, const float* r0, const float* r1, float* out) {
  __m256 a = _mm256_loadu_ps(out);
  for (int t = 0; t < 4; ++t) {
    const float* x = conv2x2_tap(r0, r1, t);
    for (int i = 0; i < 8; ++i) a = conv2x2_madd(a, x[i], conv2x2_row<Halves>(block, 8 * t + i));
  }
  _mm256_storeu_ps(out, a);
}

template <bool Halves>
void conv2x2_pack8_group(const Conv2x2Pack8Plan& plan, int p) {
  float* const first = plan.output + p * plan.output_channel_floats;
  const __m256 b = plan.bias != nullptr ? _mm256_loadu_ps(plan.bias + 8 * p) : _mm256_setzero_ps();
  const long pixels = static_cast<long>(plan.outw) * plan.outh;
  for (long k = 0; k < pixels; ++k) _mm256_storeu_ps(first + 8 * k, b);
  const char* blocks = static_cast<const char*>(plan.weights) + p * plan.weight_channel_bytes;
  for (int q = 0; q < plan.groups; ++q) {
    const char* block = blocks + q * plan.weight_block_bytes;
    const float* r0 = plan.input + q * plan.input_channel_floats;
    const float* r1 = r0 + 8L * plan.input_w;
    float* out = first;
    for (int y = 0; y < plan.outh; ++y) {
      int j = 0;
      for (; j + 1 < plan.outw; j += 2, r0 += 16, r1 += 16, out += 16) conv2x2_pair<Halves>(block, r0, r1, out);
      for (; j < plan.outw; ++j, r0 += 8, r1 += 8, out += 8) conv2x2_single<Halves>(block, r0, r1, out);
      // The input row is one pixel wider than the output row.
      r0 += 8;
      r1 += 8;
    }
  }
}

#endif  // __AVX__

// A constant table: no guarded initialisation in a level file.
#if defined(__F16C__)
constexpr Conv2x2Pack8Kernels kConv2x2Pack8Kernels = {conv2x2_pack8_group<false>, conv2x2_pack8_group<true>};
#elif defined(__AVX__)
constexpr Conv2x2Pack8Kernels kConv2x2Pack8Kernels = {conv2x2_pack8_group<false>, nullptr};
#else
constexpr Conv2x2Pack8Kernels kConv2x2Pack8Kernels = {nullptr, nullptr};
#endif

}  // namespace

const Conv2x2Pack8Kernels& conv2x2_pack8_kernels() { return kConv2x2Pack8Kernels; }

}  // namespace VORN_LEVEL
}  // namespace vorn
