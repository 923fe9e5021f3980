// AVX level file: compiled with -mavx only; plain code over raw data.
#include <immintrin.h>

#include "nn/layers/core/PackingTranspose.h"

namespace vorn {
namespace level_avx {

namespace {

// Transposes the 8x8 block r0..r7 in place (rows become columns). Only
// shuffles: every bit pattern, NaN payloads included, moves unchanged.
inline __attribute__((always_inline)) void transpose8(__m256& r0, __m256& r1, __m256& r2, __m256& r3,
                                                      __m256& r4, __m256& r5, __m256& r6, __m256& r7) {
  // Pairs neighbouring rows within each 128-bit half. Writing r0[c] for column c of row 0, t0 is
  // r0[0] r1[0] r0[1] r1[1] | r0[4] r1[4] r0[5] r1[5], and t1 holds columns 2, 3, 6 and 7.
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
  const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
  const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 t4 = _mm256_unpacklo_ps(r4, r5);
  const __m256 t5 = _mm256_unpackhi_ps(r4, r5);
  const __m256 t6 = _mm256_unpacklo_ps(r6, r7);
  const __m256 t7 = _mm256_unpackhi_ps(r6, r7);
  // Joins pairs into fours: s0 is column 0 of rows 0 to 3 in the low half and column 4 in the high
  // half; s4 is the same for rows 4 to 7.
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  // 0x20 joins the low halves, giving columns 0 to 3, and 0x31 the high halves, giving columns 4
  // to 7. The inputs may be overwritten now because all of them are already held in s0 to s7.
  r0 = _mm256_permute2f128_ps(s0, s4, 0x20);
  r1 = _mm256_permute2f128_ps(s1, s5, 0x20);
  r2 = _mm256_permute2f128_ps(s2, s6, 0x20);
  r3 = _mm256_permute2f128_ps(s3, s7, 0x20);
  r4 = _mm256_permute2f128_ps(s0, s4, 0x31);
  r5 = _mm256_permute2f128_ps(s1, s5, 0x31);
  r6 = _mm256_permute2f128_ps(s2, s6, 0x31);
  r7 = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Unaligned access, so rows may start at any element; the float type is only a label for the bits.
inline __attribute__((always_inline)) __m256 load8(const unsigned int* p) {
  return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
}

inline __attribute__((always_inline)) void store8(unsigned int* p, __m256 v) {
  _mm256_storeu_ps(reinterpret_cast<float*>(p), v);
}

}  // namespace

void interleave8_u32(const unsigned int* const* rows, unsigned int* out, long n) {
  long x = 0;
  // Takes whole blocks of 8 elements: n = 19 runs at x = 0 and 8 and leaves 16 to 18 to the scalar
  // loop.
  for (; x + 7 < n; x += 8) {
    __m256 r0 = load8(rows[0] + x), r1 = load8(rows[1] + x), r2 = load8(rows[2] + x), r3 = load8(rows[3] + x);
    __m256 r4 = load8(rows[4] + x), r5 = load8(rows[5] + x), r6 = load8(rows[6] + x), r7 = load8(rows[7] + x);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    // Each element takes 8 output lanes, and after the transpose rj holds all lanes of element x +
    // j.
    unsigned int* o = out + x * 8;
    store8(o, r0);
    store8(o + 8, r1);
    store8(o + 16, r2);
    store8(o + 24, r3);
    store8(o + 32, r4);
    store8(o + 40, r5);
    store8(o + 48, r6);
    store8(o + 56, r7);
  }
  // Handles the last n % 8 elements, or all of them when n is below 8, without reading past a
  // row's end.
  for (; x < n; ++x)
    for (int k = 0; k < 8; ++k) out[x * 8 + k] = rows[k][x];
}

void deinterleave8_u32(const unsigned int* in, unsigned int* const* rows, long n) {
  long x = 0;
  for (; x + 7 < n; x += 8) {
    // Loads eight packed elements; transposing turns them into eight consecutive values for each
    // lane's row, the reverse of interleave8_u32.
    const unsigned int* i = in + x * 8;
    __m256 r0 = load8(i), r1 = load8(i + 8), r2 = load8(i + 16), r3 = load8(i + 24);
    __m256 r4 = load8(i + 32), r5 = load8(i + 40), r6 = load8(i + 48), r7 = load8(i + 56);
    transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
    store8(rows[0] + x, r0);
    store8(rows[1] + x, r1);
    store8(rows[2] + x, r2);
    store8(rows[3] + x, r3);
    store8(rows[4] + x, r4);
    store8(rows[5] + x, r5);
    store8(rows[6] + x, r6);
    store8(rows[7] + x, r7);
  }
  // The same remainder rule as in interleave8_u32.
  for (; x < n; ++x)
    for (int k = 0; k < 8; ++k) rows[k][x] = in[x * 8 + k];
}

}  // namespace level_avx
}  // namespace vorn
