#include "platform/raster/RowSampler.h"

#include <algorithm>
#include <cstring>

#include "platform/raster/RowPack.h"
#include "platform/raster/RowYuv.h"
#include "platform/raster/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RASTER_HAS_AVX2_FORM 1
#endif

namespace platform::raster {

namespace {

// Columns a run of taps reads, when few enough to blend down first.
constexpr int kMaxBlendedColumns = 4 * kRowRun + 2;

// A row filtered across is kept as 16-bit values less this offset, so that
// the largest sum (255 x 256) fits a signed 16-bit lane.
constexpr int32_t kLineOffset = 32768;
// What the offset of both rows adds to a sum blended down.
constexpr int32_t kLineOffsetBlended = kLineOffset * kTapWeightOne;

inline int16_t lineValue(int32_t a, int32_t b, int32_t weight) {
  return static_cast<int16_t>(a * kTapWeightOne + (b - a) * weight - kLineOffset);
}

// Where the blend of two lines down goes: sums, the YUV samples of grey sums
// (sumToYuvSample), or their UNORM bytes (unorm8OfSum), whichever is given.
struct BlendOut {
  int32_t* sums;
  int16_t* samples;
  uint8_t* bytes;
};

inline int32_t blendDown(int32_t top, int32_t bottom, int32_t weight) {
  return top * (kTapWeightOne - weight) + bottom * weight + kLineOffsetBlended;
}

inline int weightPair(int32_t weight) {
  return static_cast<int>(static_cast<uint32_t>(weight) << 16 | static_cast<uint32_t>(kTapWeightOne - weight));
}

// Each 32-bit lane multiplies a (top, bottom) pair by (256 - weight, weight)
// and adds the two: the same integer sum as the scalar form. For bytes the
// half that rounds is added too, so a lane holds sum + 32768: its level is
// the top half, and a fraction of 32767 (which unorm8OfSum takes the float
// form for) shows as a bottom half of 0xFFFF.
// Whether a sum blended down with this weight can lie a hair below a half
// level (a fraction of 32767, which unorm8OfSum takes the float form for).
// With an even weight both rows are weighed by even numbers, so every sum is
// even and none can: the byte loops then skip looking for such sums.
inline bool mayTip(int32_t weight) { return (weight & 1) != 0; }

#if defined(RASTER_HAS_AVX2_FORM)
template <bool kMayTip>
__attribute__((target("avx2"))) int unormBytesWide(const int16_t* top, const int16_t* bottom, int32_t weight, int count,
                                                   uint8_t* out) {
  const __m256i weights = _mm256_set1_epi32(weightPair(weight));
  const __m256i offset = _mm256_set1_epi32(kLineOffsetBlended + 0x8000), fraction = _mm256_set1_epi32(0xFFFF);
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i levels[2], near = _mm256_setzero_si256();
    for (int k = 0; k < 2; ++k) {
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i + 16 * k));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i + 16 * k));
      const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights), offset);
      const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights), offset);
      if (kMayTip) {
        near = _mm256_or_si256(near, _mm256_cmpeq_epi32(_mm256_and_si256(lo, fraction), fraction));
        near = _mm256_or_si256(near, _mm256_cmpeq_epi32(_mm256_and_si256(hi, fraction), fraction));
      }
      levels[k] = _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
    }
    // Quadwords A0-7 B0-7 A8-15 B8-15 after the pack; put them in order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(levels[0], levels[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    if (kMayTip && _mm256_movemask_epi8(near))
      for (int k = i; k < i + 32; ++k) out[k] = unorm8OfSum(blendDown(top[k], bottom[k], weight));
  }
  return i;
}

__attribute__((target("avx2"))) int blendDownWide(const int16_t* top, const int16_t* bottom, int32_t weight, int count,
                                                  const BlendOut& out) {
  const __m256i weights = _mm256_set1_epi32(weightPair(weight));
  int i = 0;
  if (out.sums) {
    const __m256i offset = _mm256_set1_epi32(kLineOffsetBlended);
    for (; i + 16 <= count; i += 16) {
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
      // Halves hold values 0..3 and 8..11 (lo), 4..7 and 12..15 (hi).
      const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights), offset);
      const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights), offset);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.sums + i), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.sums + i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return i;
  }
  if (out.samples) {
    const __m256i offset = _mm256_set1_epi32(kLineOffsetBlended + 512);
    for (; i + 16 <= count; i += 16) {
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
      const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights), offset);
      const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights), offset);
      // The pack works within each half too, which puts the values in order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.samples + i),
                          _mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10)));
    }
    return i;
  }
  return mayTip(weight) ? unormBytesWide<true>(top, bottom, weight, count, out.bytes)
                        : unormBytesWide<false>(top, bottom, weight, count, out.bytes);
}
#endif

void blendLinesDown(const int16_t* top, const int16_t* bottom, int32_t weight, int count, const BlendOut& out) {
  int i = 0;
#if defined(RASTER_HAS_AVX2_FORM)
  if (wideVectors()) i = blendDownWide(top, bottom, weight, count, out);
#endif
#if defined(__SSE2__)
  const __m128i weights = _mm_set1_epi32(weightPair(weight));
  if (out.sums) {
    const __m128i offset = _mm_set1_epi32(kLineOffsetBlended);
    for (; i + 8 <= count; i += 8) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.sums + i),
                       _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t, b), weights), offset));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.sums + i + 4),
                       _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t, b), weights), offset));
    }
  } else if (out.samples) {
    const __m128i offset = _mm_set1_epi32(kLineOffsetBlended + 512);
    for (; i + 8 <= count; i += 8) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
      const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t, b), weights), offset);
      const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t, b), weights), offset);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.samples + i),
                       _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10)));
    }
  } else {
    const __m128i offset = _mm_set1_epi32(kLineOffsetBlended + 0x8000), fraction = _mm_set1_epi32(0xFFFF);
    const bool tips = mayTip(weight);
    for (; i + 16 <= count; i += 16) {
      __m128i levels[2], near = _mm_setzero_si128();
      for (int k = 0; k < 2; ++k) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i + 8 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i + 8 * k));
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t, b), weights), offset);
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t, b), weights), offset);
        if (tips) {
          near = _mm_or_si128(near, _mm_cmpeq_epi32(_mm_and_si128(lo, fraction), fraction));
          near = _mm_or_si128(near, _mm_cmpeq_epi32(_mm_and_si128(hi, fraction), fraction));
        }
        levels[k] = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.bytes + i), _mm_packus_epi16(levels[0], levels[1]));
      if (_mm_movemask_epi8(near))
        for (int k = i; k < i + 16; ++k) out.bytes[k] = unorm8OfSum(blendDown(top[k], bottom[k], weight));
    }
  }
#endif
  if (out.sums)
    for (; i < count; ++i) out.sums[i] = blendDown(top[i], bottom[i], weight);
  else if (out.samples)
    for (; i < count; ++i) out.samples[i] = static_cast<int16_t>(sumToYuvSample(blendDown(top[i], bottom[i], weight)));
  else
    for (; i < count; ++i) out.bytes[i] = unorm8OfSum(blendDown(top[i], bottom[i], weight));
}

}  // namespace

void sampleAcross(const Plane8& plane, const Tap* across, const Tap& down, int count, int32_t* out) {
  if (count <= 0) return;
  const uint8_t* rowA = plane.base + static_cast<size_t>(down.first) * plane.pitch;
  const uint8_t* rowB = plane.base + static_cast<size_t>(down.second) * plane.pitch;
  const uint32_t wy = static_cast<uint32_t>(down.weight), wyA = kTapWeightOne - wy;
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const int channels = plane.channels;
  if (wy == 0 && isTexelRun(across, count)) {
    sampleTexelRun(plane, down.first, across[0].first, count, out);
    return;
  }
  int low = across[0].first, high = low;
  for (int n = 0; n < count; ++n) {
    low = std::min({low, across[n].first, across[n].second});
    high = std::max({high, across[n].first, across[n].second});
  }
  if (high - low < kMaxBlendedColumns) {
    // The two rows are blended once per column, then across per pixel; the
    // integer sums are the same in either order.
    uint32_t column[kMaxBlendedColumns];
    for (int c = 0; c < channels; ++c) {
      const uint8_t* a = rowA + static_cast<size_t>(low) * step + c;
      const uint8_t* b = rowB + static_cast<size_t>(low) * step + c;
      for (int i = 0; i <= high - low; ++i)
        column[i] = a[static_cast<size_t>(i) * step] * wyA + b[static_cast<size_t>(i) * step] * wy;
      for (int n = 0; n < count; ++n) {
        const Tap& t = across[n];
        const uint32_t wx = static_cast<uint32_t>(t.weight);
        out[n * channels + c] =
            static_cast<int32_t>(column[t.first - low] * (kTapWeightOne - wx) + column[t.second - low] * wx);
      }
    }
    return;
  }
  for (int c = 0; c < channels; ++c) {
    const uint8_t* a = rowA + c;
    const uint8_t* b = rowB + c;
    for (int n = 0; n < count; ++n) {
      const Tap& t = across[n];
      const uint32_t wx = static_cast<uint32_t>(t.weight), wxA = kTapWeightOne - wx;
      const uint32_t top = a[t.first * step] * wxA + a[t.second * step] * wx;
      const uint32_t bottom = b[t.first * step] * wxA + b[t.second * step] * wx;
      out[n * channels + c] = static_cast<int32_t>(top * wyA + bottom * wy);
    }
  }
}

void sampleTexelRun(const Plane8& plane, int row, int first, int count, int32_t* out) {
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const int channels = plane.channels;
  const uint8_t* texels = plane.base + static_cast<size_t>(row) * plane.pitch + static_cast<size_t>(first) * step;
  if (static_cast<int>(step) == channels) {
    // Texels of only the channels read: one value after the other.
    for (int i = 0; i < count * channels; ++i) out[i] = static_cast<int32_t>(texels[i]) << 16;
    return;
  }
  for (int n = 0; n < count; ++n)
    for (int c = 0; c < channels; ++c)
      out[n * channels + c] = static_cast<int32_t>(texels[static_cast<size_t>(n) * step + c]) << 16;
}

struct AcrossRows::Line {
  int row = -1;
  // Channels interleaved, each less kLineOffset.
  int16_t values[kRowRun * kMaxChannels];
};

struct AcrossRows::Chunk {
  Line lines[2];
  int refill = 0;  // the line filled next
  // The taps the tables below were made for, once per chunk.
  const Tap* taps = nullptr;
  int count = 0;
  // A grey plane: where the taps come in pairs over consecutive texels (a
  // plane magnified twice across): taps pairStart + 2k and + 2k + 1 read
  // texels pairFirst + k and pairFirst + k + 1 with weights pairWeight[0]
  // and [1].
  int pairStart = 0, pairEnd = 0;
  int32_t pairFirst = 0;
  int32_t pairWeight[2] = {0, 0};
  // Four-channel texels: each tap's texels, and its weight four times over,
  // as the vector loops read them.
  int32_t firsts[kRowRun];
  int32_t seconds[kRowRun];
  int16_t weights[kRowRun * 4];
  bool adjacent = false;  // every tap's second texel follows its first
  // Four-channel texels where each group of four taps reads within eight
  // texels of the row: group g's texels start at windowBases[g], and
  // windowPicks[8g ..] are its taps' first texels, then their seconds, from
  // there on.
  bool windowed = false;
  int width = 0;  // the row's texels the windows were made for
  int32_t windowBases[kRowRun / 4];
  int32_t windowPicks[kRowRun * 2];
};

namespace {

// Finds the longest stretch of paired taps (see Chunk) from the first pair on.
void findPairs(const Tap* taps, int count, int& start, int& end, int32_t& first, int32_t weight[2]) {
  start = end = 0;
  int s = 0;
  while (s + 1 < count && !(taps[s].first == taps[s + 1].first && taps[s].second == taps[s].first + 1 &&
                            taps[s + 1].second == taps[s].first + 1))
    ++s;
  if (s + 1 >= count) return;
  first = taps[s].first;
  weight[0] = taps[s].weight;
  weight[1] = taps[s + 1].weight;
  int e = s;
  while (e < count) {
    const Tap& t = taps[e];
    const int32_t f = first + (e - s) / 2;
    if (t.first != f || t.second != f + 1 || t.weight != weight[(e - s) % 2]) break;
    ++e;
  }
  start = s;
  end = s + (e - s) / 2 * 2;
}

// values[2k] and [2k + 1] for `pairs` pairs over texels[k] and texels[k + 1]
// with the weights w0 and w1.
#if defined(RASTER_HAS_AVX2_FORM)
// Sixteen pairs at a time read texels k .. k + 16; the halves hold pairs
// 0..3 and 8..11 after the unpack (lo), 4..7 and 12..15 (hi).
__attribute__((target("avx2"))) int pairedLineWide(const uint8_t* texels, int pairs, int32_t w0, int32_t w1,
                                                   int16_t* values) {
  const __m256i weight0 = _mm256_set1_epi16(static_cast<int16_t>(w0));
  const __m256i weight1 = _mm256_set1_epi16(static_cast<int16_t>(w1));
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  int k = 0;
  for (; k + 16 <= pairs; k += 16) {
    const __m256i here = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + k)));
    const __m256i next = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + k + 1)));
    const __m256i step = _mm256_sub_epi16(next, here);
    const __m256i base = _mm256_xor_si256(_mm256_slli_epi16(here, kTapWeightBits), flip);
    const __m256i even = _mm256_add_epi16(base, _mm256_mullo_epi16(step, weight0));
    const __m256i odd = _mm256_add_epi16(base, _mm256_mullo_epi16(step, weight1));
    const __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 2 * k), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 2 * k + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return k;
}
#endif

void pairedLine(const uint8_t* texels, int pairs, int32_t w0, int32_t w1, int16_t* values) {
  int k = 0;
#if defined(RASTER_HAS_AVX2_FORM)
  if (wideVectors()) k = pairedLineWide(texels, pairs, w0, w1, values);
#endif
#if defined(__SSE2__)
  // Eight pairs at a time read texels k .. k + 8. The sums are taken modulo
  // 2^16, which gives them exactly (they lie in 0 .. 65280); flipping the top
  // bit takes the line offset off.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weight0 = _mm_set1_epi16(static_cast<int16_t>(w0)), weight1 = _mm_set1_epi16(static_cast<int16_t>(w1));
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  for (; k + 8 <= pairs; k += 8) {
    const __m128i here = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + k)), zero);
    const __m128i next = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + k + 1)), zero);
    const __m128i step = _mm_sub_epi16(next, here);
    const __m128i base = _mm_xor_si128(_mm_slli_epi16(here, kTapWeightBits), flip);
    const __m128i even = _mm_add_epi16(base, _mm_mullo_epi16(step, weight0));
    const __m128i odd = _mm_add_epi16(base, _mm_mullo_epi16(step, weight1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 2 * k), _mm_unpacklo_epi16(even, odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 2 * k + 8), _mm_unpackhi_epi16(even, odd));
  }
#endif
  for (; k < pairs; ++k) {
    values[2 * k] = lineValue(texels[k], texels[k + 1], w0);
    values[2 * k + 1] = lineValue(texels[k], texels[k + 1], w1);
  }
}

// values[4n + c] for the taps of a chunk over four-channel texels of `row`:
// their first and second texels widened to 16-bit lanes and blended across
// modulo 2^16 as in pairedLine.
#if defined(RASTER_HAS_AVX2_FORM)
__attribute__((target("avx2"))) int fourChannelLineWide(const uint8_t* row, const int32_t* firsts,
                                                        const int32_t* seconds, const int16_t* weights, int count,
                                                        int16_t* values) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const int* texels = reinterpret_cast<const int*>(row);
  int n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m256i a =
        _mm256_i32gather_epi32(texels, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firsts + n)), 4);
    const __m256i b =
        _mm256_i32gather_epi32(texels, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(seconds + n)), 4);
    for (int half = 0; half < 2; ++half) {
      const __m256i first = _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(a, 1) : _mm256_castsi256_si128(a));
      const __m256i second = _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(b, 1) : _mm256_castsi256_si128(b));
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * n + 16 * half));
      const __m256i base = _mm256_xor_si256(_mm256_slli_epi16(first, kTapWeightBits), flip);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 4 * n + 16 * half),
                          _mm256_add_epi16(base, _mm256_mullo_epi16(_mm256_sub_epi16(second, first), w)));
    }
  }
  return n;
}
#endif

#if defined(RASTER_HAS_AVX2_FORM)
// The same where every tap reads two neighbouring texels (second = first +
// 1): each pair is one 8-byte load, four pixels at a time, and a byte
// shuffle spreads the pairs' first and second texels over 16-bit lanes.
// The row is usually a frame-sized picture another pass has just written
// (a video frame being stretched), so its texels come from memory rather
// than cache; asking for them this far ahead keeps the loads from waiting.
constexpr size_t kTexelPrefetchBytes = 2048;

__attribute__((target("avx2"))) int adjacentFourChannelLineWide(const uint8_t* row, const int32_t* firsts,
                                                                const int16_t* weights, int count, int16_t* values) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i firstBytes = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 0, -1, 1, -1, 2,
                                              -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m256i secondBytes = _mm256_setr_epi8(4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1, 4, -1, 5, -1,
                                               6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const auto pair = [row](int32_t first) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(first) * 4));
  };
  int n = 0;
  for (; n + 4 <= count; n += 4) {
    // An address past the row is only a hint: a prefetch never faults.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(row) + static_cast<size_t>(firsts[n]) * 4 +
                                               kTexelPrefetchBytes),
                 _MM_HINT_T0);
    const __m256i pairs =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pair(firsts[n]), pair(firsts[n + 1]))),
                                _mm_unpacklo_epi64(pair(firsts[n + 2]), pair(firsts[n + 3])), 1);
    const __m256i first = _mm256_shuffle_epi8(pairs, firstBytes);
    const __m256i second = _mm256_shuffle_epi8(pairs, secondBytes);
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * n));
    const __m256i base = _mm256_xor_si256(_mm256_slli_epi16(first, kTapWeightBits), flip);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 4 * n),
                        _mm256_add_epi16(base, _mm256_mullo_epi16(_mm256_sub_epi16(second, first), w)));
  }
  return n;
}
#endif

#if defined(RASTER_HAS_AVX2_FORM)
// The same where each group of four taps reads within eight texels (a row
// minified less than twofold, or magnified): one 32-byte load of the group's
// texels and a lane permute put its four first texels in the low half and
// its four second texels in the high one.
__attribute__((target("avx2"))) int windowedFourChannelLineWide(const uint8_t* row, const int32_t* bases,
                                                                const int32_t* picks, const int16_t* weights, int count,
                                                                int16_t* values) {
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  int n = 0;
  for (; n + 4 <= count; n += 4) {
    const uint8_t* texels = row + static_cast<size_t>(bases[n / 4]) * 4;
    // As in adjacentFourChannelLineWide: the row usually comes from memory.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(texels) + kTexelPrefetchBytes), _MM_HINT_T0);
    const __m256i picked =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(picks + 2 * n)));
    const __m256i first = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(picked));
    const __m256i second = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(picked, 1));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * n));
    const __m256i base = _mm256_xor_si256(_mm256_slli_epi16(first, kTapWeightBits), flip);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 4 * n),
                        _mm256_add_epi16(base, _mm256_mullo_epi16(_mm256_sub_epi16(second, first), w)));
  }
  return n;
}
#endif

// Makes the windows of windowedFourChannelLineWide for the taps of a chunk
// over rows of `width` texels; false when some group reads too far apart.
// A window is pulled back from the row's end so that its load stays within
// the row.
bool makeWindows(const Tap* taps, int count, int width, int32_t* bases, int32_t* picks) {
  if (width < 8) return false;
  for (int g = 0; g + 4 <= count; g += 4) {
    int32_t low = taps[g].first, high = low;
    for (int k = g; k < g + 4; ++k) {
      low = std::min({low, taps[k].first, taps[k].second});
      high = std::max({high, taps[k].first, taps[k].second});
    }
    const int32_t base = std::min(low, width - 8);
    if (base < 0 || high - base >= 8) return false;
    bases[g / 4] = base;
    for (int k = 0; k < 4; ++k) {
      picks[2 * g + k] = taps[g + k].first - base;
      picks[2 * g + 4 + k] = taps[g + k].second - base;
    }
  }
  return true;
}

// The taps of a chunk over four-channel texels, as made once per chunk.
struct FourChannelTaps {
  const int32_t* firsts;
  const int32_t* seconds;
  const int16_t* weights;
  bool adjacent;
  // Null when some group of four taps reads too far apart for a window.
  const int32_t* windowBases;
  const int32_t* windowPicks;
};

void fourChannelLine(const uint8_t* row, const FourChannelTaps& taps, int count, int16_t* values) {
  const int32_t* firsts = taps.firsts;
  const int32_t* seconds = taps.seconds;
  const int16_t* weights = taps.weights;
  int n = 0;
#if defined(RASTER_HAS_AVX2_FORM)
  if (wideVectors())
    n = taps.windowBases ? windowedFourChannelLineWide(row, taps.windowBases, taps.windowPicks, weights, count, values)
        : taps.adjacent  ? adjacentFourChannelLineWide(row, firsts, weights, count, values)
                         : fourChannelLineWide(row, firsts, seconds, weights, count, values);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  for (; n + 2 <= count; n += 2) {
    int32_t t[4];
    std::memcpy(&t[0], row + static_cast<size_t>(firsts[n]) * 4, 4);
    std::memcpy(&t[1], row + static_cast<size_t>(firsts[n + 1]) * 4, 4);
    std::memcpy(&t[2], row + static_cast<size_t>(seconds[n]) * 4, 4);
    std::memcpy(&t[3], row + static_cast<size_t>(seconds[n + 1]) * 4, 4);
    const __m128i first = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(t[0]), _mm_cvtsi32_si128(t[1])), zero);
    const __m128i second =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(t[2]), _mm_cvtsi32_si128(t[3])), zero);
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * n));
    const __m128i base = _mm_xor_si128(_mm_slli_epi16(first, kTapWeightBits), flip);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 4 * n),
                     _mm_add_epi16(base, _mm_mullo_epi16(_mm_sub_epi16(second, first), w)));
  }
#endif
  for (; n < count; ++n) {
    const uint8_t* first = row + static_cast<size_t>(firsts[n]) * 4;
    const uint8_t* second = row + static_cast<size_t>(seconds[n]) * 4;
    for (int c = 0; c < 4; ++c) values[4 * n + c] = lineValue(first[c], second[c], weights[4 * n]);
  }
}

}  // namespace

AcrossRows::AcrossRows() = default;
AcrossRows::~AcrossRows() = default;

const AcrossRows::Line& AcrossRows::line(const Plane8& plane, const Tap* taps, int count, int row, Chunk& chunk) {
  // The line handed out last is never the one refilled next, so a caller may
  // hold the upper row while asking for the lower.
  for (int i = 0; i < 2; ++i)
    if (chunk.lines[i].row == row) {
      chunk.refill = i ^ 1;
      return chunk.lines[i];
    }
  Line& l = chunk.lines[chunk.refill];
  chunk.refill ^= 1;
  l.row = row;
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const uint8_t* a = plane.base + static_cast<size_t>(row) * plane.pitch;
  const int channels = plane.channels;
  const bool grey = step == 1 && channels == 1, four = step == 4 && channels == 4;
  if ((grey || four) && (chunk.taps != taps || chunk.count != count || chunk.width != plane.width)) {
    // The chunk's tables, made once for its taps.
    chunk.taps = taps;
    chunk.count = count;
    chunk.width = plane.width;
    if (grey) findPairs(taps, count, chunk.pairStart, chunk.pairEnd, chunk.pairFirst, chunk.pairWeight);
    if (four) {
      chunk.adjacent = true;
      for (int n = 0; n < count; ++n) {
        chunk.firsts[n] = taps[n].first;
        chunk.seconds[n] = taps[n].second;
        chunk.adjacent = chunk.adjacent && taps[n].second == taps[n].first + 1;
        for (int c = 0; c < 4; ++c) chunk.weights[4 * n + c] = static_cast<int16_t>(taps[n].weight);
      }
      chunk.windowed = makeWindows(taps, count, plane.width, chunk.windowBases, chunk.windowPicks);
    }
  }
  if (grey) {
    // A grey plane (the chroma of planar video): pairs of taps over
    // consecutive texels need no table.
    for (int n = 0; n < chunk.pairStart; ++n)
      l.values[n] = lineValue(a[taps[n].first], a[taps[n].second], taps[n].weight);
    pairedLine(a + chunk.pairFirst, (chunk.pairEnd - chunk.pairStart) / 2, chunk.pairWeight[0], chunk.pairWeight[1],
               l.values + chunk.pairStart);
    for (int n = chunk.pairEnd; n < count; ++n)
      l.values[n] = lineValue(a[taps[n].first], a[taps[n].second], taps[n].weight);
    return l;
  }
  if (four) {
    const FourChannelTaps tables{chunk.firsts,
                                 chunk.seconds,
                                 chunk.weights,
                                 chunk.adjacent,
                                 chunk.windowed ? chunk.windowBases : nullptr,
                                 chunk.windowed ? chunk.windowPicks : nullptr};
    fourChannelLine(a, tables, count, l.values);
    return l;
  }
  for (int n = 0; n < count; ++n) {
    const Tap& t = taps[n];
    const uint8_t* first = a + static_cast<size_t>(t.first) * step;
    const uint8_t* second = a + static_cast<size_t>(t.second) * step;
    for (int c = 0; c < channels; ++c) l.values[n * channels + c] = lineValue(first[c], second[c], t.weight);
  }
  return l;
}

void AcrossRows::sample(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk,
                        int offset, int count, int32_t* out) {
  blend(plane, chunkTaps, chunkCount, down, chunk, offset, count, out, nullptr, nullptr);
}

void AcrossRows::sampleYuv(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk,
                           int offset, int count, int16_t* out) {
  if (plane.channels != 1) {
    int32_t sums[kRowRun * kMaxChannels];
    sample(plane, chunkTaps, chunkCount, down, chunk, offset, count, sums);
    sumsToYuvSamples(sums, plane.channels, count, out);
    return;
  }
  blend(plane, chunkTaps, chunkCount, down, chunk, offset, count, nullptr, out, nullptr);
}

void AcrossRows::sampleUnorm8(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk,
                              int offset, int count, uint8_t* out) {
  blend(plane, chunkTaps, chunkCount, down, chunk, offset, count, nullptr, nullptr, out);
}

void AcrossRows::blend(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk,
                       int offset, int count, int32_t* sums, int16_t* samples, uint8_t* bytes) {
  if (count <= 0) return;
  const BlendOut out{sums, samples, bytes};
  const int channels = plane.channels;
  if (chunk < 0 || chunkCount > kRowRun || offset < 0 || offset + count > chunkCount || channels > kMaxChannels) {
    int32_t across[kRowRun * kMaxChannels];
    int32_t* to = sums ? sums : across;
    sampleAcross(plane, chunkTaps + offset, down, count, to);
    if (samples) sumsToYuvSamples(to, channels, count, samples);
    if (bytes) sumsToUnorm8(to, count * channels, bytes);
    return;
  }
  if (static_cast<size_t>(chunk) >= chunks_.size()) chunks_.resize(static_cast<size_t>(chunk) + 1);
  // Default-initialised: the lines are filled before they are read.
  if (!chunks_[chunk]) chunks_[chunk].reset(new Chunk);
  Chunk& c = *chunks_[chunk];
  const Line& top = line(plane, chunkTaps, chunkCount, down.first, c);
  const int16_t* a = top.values + offset * channels;
  if (down.weight == 0) {
    blendLinesDown(a, a, 0, count * channels, out);
    return;
  }
  const Line& bottom = line(plane, chunkTaps, chunkCount, down.second, c);
  blendLinesDown(a, bottom.values + offset * channels, down.weight, count * channels, out);
}

void sampleDown(const Plane8& plane, const Tap& across, const Tap* down, int count, int32_t* out) {
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const size_t xa = static_cast<size_t>(across.first) * step, xb = static_cast<size_t>(across.second) * step;
  const int channels = plane.channels;
  for (int n = 0; n < count; ++n) {
    const Tap& t = down[n];
    const uint8_t* a = plane.base + static_cast<size_t>(t.first) * plane.pitch;
    const uint8_t* b = plane.base + static_cast<size_t>(t.second) * plane.pitch;
    for (int c = 0; c < channels; ++c)
      out[n * channels + c] = static_cast<int32_t>(blend8(a[xa + c], a[xb + c], b[xa + c], b[xb + c], across, t));
  }
}

bool isTexelRun(const Tap* taps, int count) {
  for (int n = 0; n < count; ++n)
    if (taps[n].weight != 0 || taps[n].first != taps[0].first + n) return false;
  return true;
}

bool unormRoundTripIsExact() {
  static const bool exact = [] {
    for (uint32_t c = 0; c < 256; ++c)
      if (toUnorm8(blended8ToFloat(c * kTapWeightOne * kTapWeightOne)) != c) return false;
    return true;
  }();
  return exact;
}

}  // namespace platform::raster

#undef RASTER_HAS_AVX2_FORM
