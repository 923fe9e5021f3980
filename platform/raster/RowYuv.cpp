/*
 * Converts runs of Y, U and V samples to B, G, R, 0xFF bytes in fixed point, and prepares what
 * that needs: an integer matrix and 16-bit samples in 64ths of a level. A caller first builds the
 * matrix and goes on only if that succeeded, turns filtered sums or lone texels into samples, then
 * hands equally long runs to fixedYuvToBgraRun. Both of its overloads enter run(), which gives the
 * widest vector form the bulk of the pixels and passes the rest down to narrower forms and at last
 * to scalar code. The forms must agree bit for bit, since where one takes over depends on the
 * run's length and the processor.
 */
#include "platform/raster/RowYuv.h"

#include <cmath>
#include <cstddef>

#include "platform/raster/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 functions carry their own target attribute, so the rest of the file needs no AVX2 build
// flag. They may run only after wideVectors() has said yes.
#define RASTER_HAS_AVX2_FORM 1
#endif

namespace platform::raster {
namespace {

// A sample has 6 fraction bits and a coefficient 13, so a product is in units of 1/2^19 of a
// level. Level 255 is 16320 and a coefficient of 1.0 is 8192; their product shifted right by 19 is
// 255 again.
constexpr int kLevelShift = kYuvSampleBits + kYuvMatrixBits;

inline int32_t lumaSample(const int16_t* y, int n) { return y[n]; }
inline int32_t lumaSample(const uint8_t* texels, int n) { return texelToYuvSample(texels[n]); }

// Indexes are absolute: pixels from..count - 1 are written at their own places in out, so the
// pointers must be those of the whole run, not advanced ones.
template <class Luma>
void scalarRun(const FixedYuvMatrix& m, const Luma* y, const int16_t* u, const int16_t* v, int from, int count,
               uint8_t* out) {
  for (int n = from; n < count; ++n) {
    const int32_t Y = lumaSample(y, n);
    uint8_t* p = out + static_cast<size_t>(n) * 4;
    // Bytes go out as B, G, R while matrix rows are R, G, B, hence rows 2, 1, 0.
    p[0] = fixedYuvChannel(m, 2, Y, u[n], v[n]);
    p[1] = fixedYuvChannel(m, 1, Y, u[n], v[n]);
    p[2] = fixedYuvChannel(m, 0, Y, u[n], v[n]);
    p[3] = 0xFF;
  }
}

// Each 32-bit lane multiplies a (y, u) pair and a (v, 0) pair by their
// coefficients and adds them: the scalar form's sum, which never leaves 32
// bits for samples of 0..16320 and a matrix that fits. The shifted levels
// stay within 16 bits, so the saturating packs clamp to 0..255.

#if defined(__SSE2__)
struct Sse2Matrix {
  __m128i yu[3], v0[3], bias[3];
  explicit Sse2Matrix(const FixedYuvMatrix& m) {
    for (int row = 0; row < 3; ++row) {
      // The y coefficient sits in the low half because the unpacks put Y below U. The uint16_t
      // cast stops a negative one from sign-extending over the u coefficient: -1 must become
      // 0x0000FFFF before the OR.
      yu[row] = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(m.k[row][1])) << 16 |
                                                static_cast<uint16_t>(m.k[row][0])));
      v0[row] = _mm_set1_epi32(static_cast<uint16_t>(m.k[row][2]));
      bias[row] = _mm_set1_epi32(m.bias[row]);
    }
  }
};

// Gives eight 16-bit levels in pixel order: the Lo pairs hold pixels 0..3 and the Hi pairs 4..7,
// and the pack joins them in that order.
inline __m128i sse2Level(const Sse2Matrix& k, int row, __m128i yuLo, __m128i yuHi, __m128i vLo, __m128i vHi) {
  const __m128i lo =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yuLo, k.yu[row]), _mm_madd_epi16(vLo, k.v0[row])), k.bias[row]);
  const __m128i hi =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yuHi, k.yu[row]), _mm_madd_epi16(vHi, k.v0[row])), k.bias[row]);
  return _mm_packs_epi32(_mm_srai_epi32(lo, kLevelShift), _mm_srai_epi32(hi, kLevelShift));
}

inline __m128i sse2Luma(const int16_t* y, int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + n)); }
inline __m128i sse2Luma(const uint8_t* texels, int n) {
  // Loads just eight bytes, so nothing beyond the eight texels being converted is read.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + n));
  return _mm_slli_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), kYuvSampleBits);
}

template <class Luma>
int sse2Run(const FixedYuvMatrix& m, const Luma* y, const int16_t* u, const int16_t* v, int count, uint8_t* out) {
  const Sse2Matrix k(m);
  const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  int n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m128i Y = sse2Luma(y, n);
    const __m128i U = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + n));
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + n));
    const __m128i yuLo = _mm_unpacklo_epi16(Y, U), yuHi = _mm_unpackhi_epi16(Y, U);
    const __m128i vLo = _mm_unpacklo_epi16(V, zero), vHi = _mm_unpackhi_epi16(V, zero);
    const __m128i r = sse2Level(k, 0, yuLo, yuHi, vLo, vHi);
    const __m128i g = sse2Level(k, 1, yuLo, yuHi, vLo, vHi);
    const __m128i b = sse2Level(k, 2, yuLo, yuHi, vLo, vHi);
    // Bytes B, G, R of the eight pixels, then interleaved with 0xFF.
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    // With B, G in one 16-bit unit and R, 0xFF in the other, interleaving those units yields whole
    // four-byte pixels.
    const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n) * 4), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n) * 4 + 16), _mm_unpackhi_epi16(bg, ra));
  }
  return n;
}
#endif

#if defined(RASTER_HAS_AVX2_FORM)
// The same sixteen pixels at a time. Unpacks and packs work within each
// 128-bit half, so the halves hold pixels 0..7 and 8..15 until the last
// step puts the four groups of four in order.
__attribute__((target("avx2"))) inline __m256i avx2Level(__m256i yu, __m256i v0, __m256i bias, __m256i yuLo,
                                                         __m256i yuHi, __m256i vLo, __m256i vHi) {
  const __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(yuLo, yu), _mm256_madd_epi16(vLo, v0)), bias);
  const __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(yuHi, yu), _mm256_madd_epi16(vHi, v0)), bias);
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, kLevelShift), _mm256_srai_epi32(hi, kLevelShift));
}

__attribute__((target("avx2"))) inline __m256i avx2Luma(const int16_t* y, int n) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + n));
}
__attribute__((target("avx2"))) inline __m256i avx2Luma(const uint8_t* texels, int n) {
  // This widening keeps texels 0..7 in the low half and 8..15 in the high half, the same layout as
  // the U and V loads it is paired with.
  return _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + n))),
                           kYuvSampleBits);
}

template <class Luma>
__attribute__((target("avx2"))) int avx2Run(const FixedYuvMatrix& m, const Luma* y, const int16_t* u, const int16_t* v,
                                            int count, uint8_t* out) {
  __m256i yu[3], v0[3], bias[3];
  for (int row = 0; row < 3; ++row) {
    yu[row] = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(static_cast<uint16_t>(m.k[row][1])) << 16 |
                                                 static_cast<uint16_t>(m.k[row][0])));
    v0[row] = _mm256_set1_epi32(static_cast<uint16_t>(m.k[row][2]));
    bias[row] = _mm256_set1_epi32(m.bias[row]);
  }
  const __m256i zero = _mm256_setzero_si256(), opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
  int n = 0;
  for (; n + 16 <= count; n += 16) {
    const __m256i Y = avx2Luma(y, n);
    const __m256i U = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + n));
    const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + n));
    const __m256i yuLo = _mm256_unpacklo_epi16(Y, U), yuHi = _mm256_unpackhi_epi16(Y, U);
    const __m256i vLo = _mm256_unpacklo_epi16(V, zero), vHi = _mm256_unpackhi_epi16(V, zero);
    const __m256i r = avx2Level(yu[0], v0[0], bias[0], yuLo, yuHi, vLo, vHi);
    const __m256i g = avx2Level(yu[1], v0[1], bias[1], yuLo, yuHi, vLo, vHi);
    const __m256i b = avx2Level(yu[2], v0[2], bias[2], yuLo, yuHi, vLo, vHi);
    const __m256i bg = _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_packus_epi16(g, g));
    const __m256i ra = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), opaque);
    const __m256i first = _mm256_unpacklo_epi16(bg, ra), second = _mm256_unpackhi_epi16(bg, ra);
    uint8_t* p = out + static_cast<size_t>(n) * 4;
    // Here first holds pixels 0..3 and 8..11, second 4..7 and 12..15. Selector 0x20 joins the low
    // halves into 0..7, and 0x31 below joins the high halves into 8..15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute2x128_si256(first, second, 0x31));
  }
  return n;
}
#endif

// With AVX2, a run of 45 pixels splits into 32, then 8 by SSE2, then 5 scalar ones. A zero count
// falls through every form and writes nothing.
template <class Luma>
void run(const FixedYuvMatrix& m, const Luma* y, const int16_t* u, const int16_t* v, int count, uint8_t* out) {
  int n = 0;
#if defined(RASTER_HAS_AVX2_FORM)
  if (wideVectors()) n = avx2Run(m, y, u, v, count, out);
#endif
#if defined(__SSE2__)
  // sse2Run counts from the pointers it is given, so they are advanced by n and its result is
  // added to n.
  if (count - n >= 8) n += sse2Run(m, y + n, u + n, v + n, count - n, out + static_cast<size_t>(n) * 4);
#endif
  scalarRun(m, y, u, v, n, count, out);
}

}  // namespace

// Leaves *out untouched on failure, as the matrix is built in a local first.
bool makeFixedYuvMatrix(const float (*matrix)[4], FixedYuvMatrix* out) {
  FixedYuvMatrix m;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double k = std::ldexp(static_cast<double>(matrix[row][col]), kYuvMatrixBits);
      // Written as a negated comparison so that NaN fails too. The bound also keeps the rounded
      // value within int16_t: 4.0 would become 32768 and is refused.
      if (!(std::fabs(k) < 32767.0)) return false;
      m.k[row][col] = static_cast<int16_t>(std::lround(k));
    }
    const double constant = static_cast<double>(matrix[row][3]);
    // With this limit the largest sum is 3 x 16320 x 32767 + 267649024 = 1871921344, which still
    // fits 32 bits.
    if (!(std::fabs(constant) <= 2.0)) return false;
    // The constant in levels, plus the half that rounds the written level.
    m.bias[row] = static_cast<int32_t>(std::lround(std::ldexp(constant * 255.0 + 0.5, kLevelShift)));
  }
  *out = m;
  return true;
}

void sumsToYuvSamples(const int32_t* sums, int stride, int count, int16_t* out) {
  int i = 0;
#if defined(__SSE2__)
  // The vector loop loads neighbouring sums, so it serves only single-channel data; other strides
  // go wholly through the scalar loop.
  if (stride == 1) {
    // Half of the 1024 sum units in 1/64 of a level. A sum of 98304, or 1.5 levels, gives (98304 +
    // 512) >> 10 = 96.
    const __m128i half = _mm_set1_epi32(512);
    for (; i + 8 <= count; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + i),
          _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(a, half), 10), _mm_srai_epi32(_mm_add_epi32(b, half), 10)));
    }
  }
#endif
  // The index is widened before multiplying so that i * stride cannot overflow an int.
  for (; i < count; ++i) out[i] = static_cast<int16_t>(sumToYuvSample(sums[static_cast<ptrdiff_t>(i) * stride]));
}

void texelsToYuvSamples(const uint8_t* texels, int count, int16_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_slli_epi16(_mm_unpacklo_epi8(bytes, zero), kYuvSampleBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                     _mm_slli_epi16(_mm_unpackhi_epi8(bytes, zero), kYuvSampleBits));
  }
#endif
  for (; i < count; ++i) out[i] = static_cast<int16_t>(texelToYuvSample(texels[i]));
}

void fixedYuvToBgraRun(const FixedYuvMatrix& m, const int16_t* y, const int16_t* u, const int16_t* v, int count,
                       uint8_t* out) {
  run(m, y, u, v, count, out);
}

// Luma is widened inside the loop, which spares the caller a texelsToYuvSamples pass for it; U and
// V must still be samples.
void fixedYuvToBgraRun(const FixedYuvMatrix& m, const uint8_t* texels, const int16_t* u, const int16_t* v, int count,
                       uint8_t* out) {
  run(m, texels, u, v, count, out);
}

}  // namespace platform::raster

#undef RASTER_HAS_AVX2_FORM
