#include "platform/raster/RowSampler.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// out[i] = top[i] (256 - weight) + bottom[i] weight, both read with the
// line offset, for `count` values.
void blendLinesDown(const int16_t* top, const int16_t* bottom, int32_t weight, int count, int32_t* out) {
  const int32_t weightA = kTapWeightOne - weight;
  int i = 0;
#if defined(__SSE2__)
  // Each 32-bit lane multiplies a (top, bottom) pair by (256 - weight, weight)
  // and adds the two: the same integer sum as the scalar form.
  const __m128i weights =
      _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(weight) << 16 | static_cast<uint32_t>(weightA)));
  const __m128i offset = _mm_set1_epi32(kLineOffsetBlended);
  for (; i + 8 <= count; i += 8) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t, b), weights), offset);
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t, b), weights), offset);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), hi);
  }
#endif
  for (; i < count; ++i) out[i] = top[i] * weightA + bottom[i] * weight + kLineOffsetBlended;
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
  // Where the taps come in pairs over consecutive texels (a plane magnified
  // twice across): taps pairStart + 2k and + 2k + 1 read texels pairFirst + k
  // and pairFirst + k + 1 with weights pairWeight[0] and [1]. Found once for
  // the chunk's taps.
  const Tap* pairedTaps = nullptr;
  int pairedCount = 0;
  int pairStart = 0, pairEnd = 0;
  int32_t pairFirst = 0;
  int32_t pairWeight[2] = {0, 0};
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
void pairedLine(const uint8_t* texels, int pairs, int32_t w0, int32_t w1, int16_t* values) {
  int k = 0;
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
  if (step == 1 && plane.channels == 1) {
    // A grey plane (the chroma of planar video): pairs of taps over
    // consecutive texels need no table.
    if (chunk.pairedTaps != taps || chunk.pairedCount != count) {
      findPairs(taps, count, chunk.pairStart, chunk.pairEnd, chunk.pairFirst, chunk.pairWeight);
      chunk.pairedTaps = taps;
      chunk.pairedCount = count;
    }
    for (int n = 0; n < chunk.pairStart; ++n)
      l.values[n] = lineValue(a[taps[n].first], a[taps[n].second], taps[n].weight);
    pairedLine(a + chunk.pairFirst, (chunk.pairEnd - chunk.pairStart) / 2, chunk.pairWeight[0], chunk.pairWeight[1],
               l.values + chunk.pairStart);
    for (int n = chunk.pairEnd; n < count; ++n)
      l.values[n] = lineValue(a[taps[n].first], a[taps[n].second], taps[n].weight);
    return l;
  }
  const int channels = plane.channels;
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
  if (count <= 0) return;
  if (chunk < 0 || chunkCount > kRowRun || offset < 0 || offset + count > chunkCount || plane.channels > kMaxChannels) {
    sampleAcross(plane, chunkTaps + offset, down, count, out);
    return;
  }
  if (static_cast<size_t>(chunk) >= chunks_.size()) chunks_.resize(static_cast<size_t>(chunk) + 1);
  // Default-initialised: the lines are filled before they are read.
  if (!chunks_[chunk]) chunks_[chunk].reset(new Chunk);
  Chunk& c = *chunks_[chunk];
  const int channels = plane.channels;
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
