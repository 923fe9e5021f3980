/*
 * Converts runs of floats to and from float16 and bfloat16 with AVX2 and half-precision
 * instructions. The functions share no state; each takes full vectors first, then finishes the
 * remainder without touching memory past n values. The float16 pair moves its remainder through
 * 8-value stack buffers, while the bfloat16 pair steps down to smaller or single-value moves.
 */
#include <immintrin.h>

#include <cstring>

#include "nn/layers/quant/CastKernels.h"

namespace vorn {
namespace level_avx2 {

void cast_f32_to_f16(const float* in, unsigned short* out, long n) {
  long i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
  }
  // The last 1 to 7 values go through the same instruction, so they round like the others: for n =
  // 11, three floats enter the zeroed buffer and only three halves are copied out.
  if (i < n) {
    float buffer[8] = {};
    unsigned short halves[8];
    std::memcpy(buffer, in + i, static_cast<size_t>(n - i) * sizeof(float));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves),
                     _mm256_cvtps_ph(_mm256_loadu_ps(buffer), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    std::memcpy(out + i, halves, static_cast<size_t>(n - i) * sizeof(unsigned short));
  }
}

void cast_f16_to_f32(const unsigned short* in, float* out, long n) {
  long i = 0;
  for (; i + 8 <= n; i += 8)
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  if (i < n) {
    unsigned short halves[8] = {};
    float buffer[8];
    std::memcpy(halves, in + i, static_cast<size_t>(n - i) * sizeof(unsigned short));
    _mm256_storeu_ps(buffer, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves))));
    std::memcpy(out + i, buffer, static_cast<size_t>(n - i) * sizeof(float));
  }
}

void cast_f32_to_bf16(const float* in, unsigned short* out, long n) {
  const unsigned int* bits = reinterpret_cast<const unsigned int*>(in);  // only read through vector loads
  long i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + i)), 16);
    const __m256i b = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + i + 8)), 16);
    // The pack works within 128-bit halves and yields a0-3, b0-3, a4-7, b4-7; 0xD8 swaps the
    // middle two quarters back into input order. After the shift no value exceeds 0xFFFF, so the
    // saturation changes nothing.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
  }
  // At most 15 values are left here, so one step of 8 is enough: n = 31 goes as 16 + 8 + 4 + 3.
  if (i + 8 <= n) {
    const __m256i a = _mm256_srli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + i)), 16);
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    i += 8;
  }
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + i)), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi32(a, a));
  }
  for (; i < n; ++i) {
    unsigned int pattern;
    std::memcpy(&pattern, in + i, sizeof pattern);
    out[i] = static_cast<unsigned short>(pattern >> 16);
  }
}

void cast_bf16_to_f32(const unsigned short* in, float* out, long n) {
  unsigned int* bits = reinterpret_cast<unsigned int*>(out);  // only written through vector stores
  long i = 0;
  for (; i + 8 <= n; i += 8) {
    // Zero extension followed by the shift puts the 16 bits in the upper half of the float and
    // clears the lower mantissa bits, so 0x3F80 becomes 0x3F800000, which is 1.0.
    const __m256i wide = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits + i), _mm256_slli_epi32(wide, 16));
  }
  for (; i < n; ++i) {
    const unsigned int pattern = static_cast<unsigned int>(in[i]) << 16;
    std::memcpy(out + i, &pattern, sizeof pattern);
  }
}

}  // namespace level_avx2
}  // namespace vorn
