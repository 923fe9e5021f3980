#include "platform/raster/RowSampler.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::raster {

namespace {

// blended8ToFloat of a texel read alone, for each byte value.
struct TexelValues {
  float value[256];
  TexelValues() {
    for (uint32_t c = 0; c < 256; ++c) value[c] = blended8ToFloat(c * kTapWeightOne * kTapWeightOne);
  }
};
const TexelValues& texelValues() {
  static const TexelValues values;
  return values;
}

// Columns a run of taps reads, when few enough to blend down first.
constexpr int kMaxBlendedColumns = 4 * kRowRun + 2;

}  // namespace

void sampleAcross(const Plane8& plane, const Tap* across, const Tap& down, int count, float* const out[]) {
  if (count <= 0) return;
  const uint8_t* rowA = plane.base + static_cast<size_t>(down.first) * plane.pitch;
  const uint8_t* rowB = plane.base + static_cast<size_t>(down.second) * plane.pitch;
  const uint32_t wy = static_cast<uint32_t>(down.weight), wyA = kTapWeightOne - wy;
  const size_t step = static_cast<size_t>(plane.texelBytes);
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
    for (int c = 0; c < plane.channels; ++c) {
      const uint8_t* a = rowA + static_cast<size_t>(low) * step + c;
      const uint8_t* b = rowB + static_cast<size_t>(low) * step + c;
      for (int i = 0; i <= high - low; ++i)
        column[i] = a[static_cast<size_t>(i) * step] * wyA + b[static_cast<size_t>(i) * step] * wy;
      float* o = out[c];
      for (int n = 0; n < count; ++n) {
        const Tap& t = across[n];
        const uint32_t wx = static_cast<uint32_t>(t.weight);
        o[n] = blended8ToFloat(column[t.first - low] * (kTapWeightOne - wx) + column[t.second - low] * wx);
      }
    }
    return;
  }
  for (int c = 0; c < plane.channels; ++c) {
    float* o = out[c];
    const uint8_t* a = rowA + c;
    const uint8_t* b = rowB + c;
    for (int n = 0; n < count; ++n) {
      const Tap& t = across[n];
      const uint32_t wx = static_cast<uint32_t>(t.weight), wxA = kTapWeightOne - wx;
      const uint32_t top = a[t.first * step] * wxA + a[t.second * step] * wx;
      const uint32_t bottom = b[t.first * step] * wxA + b[t.second * step] * wx;
      o[n] = blended8ToFloat(top * wyA + bottom * wy);
    }
  }
}

void sampleTexelRun(const Plane8& plane, int row, int first, int count, float* const out[]) {
  const float* values = texelValues().value;
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const uint8_t* texels = plane.base + static_cast<size_t>(row) * plane.pitch + static_cast<size_t>(first) * step;
  if (step == 1 && plane.channels == 1) {
    // A grey plane: the table's value is (c * 65536) converted exactly and
    // scaled once, which sixteen lanes at a time compute the same way.
    float* o = out[0];
    int n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(kBlended8Scale);
    for (; n + 16 <= count; n += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + n));
      const __m128i words[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
      for (int half = 0; half < 2; ++half) {
        // Each 16-bit value in the upper half of a 32-bit lane: c * 65536.
        const __m128i lo = _mm_unpacklo_epi16(zero, words[half]), hi = _mm_unpackhi_epi16(zero, words[half]);
        _mm_storeu_ps(o + n + half * 8, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
        _mm_storeu_ps(o + n + half * 8 + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
      }
    }
#endif
    for (; n < count; ++n) o[n] = values[texels[n]];
    return;
  }
  for (int c = 0; c < plane.channels; ++c) {
    float* o = out[c];
    for (int n = 0; n < count; ++n) o[n] = values[texels[static_cast<size_t>(n) * step + c]];
  }
}

struct AcrossRows::Line {
  int row = -1;
  float values[4][kRowRun];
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
  if (step == 1 && plane.channels == 1) {
    // A grey plane (the chroma of planar video): the sums first as integers,
    // then converted in one pass the compiler can run in vector lanes.
    const uint8_t* a = plane.base + static_cast<size_t>(row) * plane.pitch;
    if (chunk.pairedTaps != taps || chunk.pairedCount != count) {
      findPairs(taps, count, chunk.pairStart, chunk.pairEnd, chunk.pairFirst, chunk.pairWeight);
      chunk.pairedTaps = taps;
      chunk.pairedCount = count;
    }
    int32_t sums[kRowRun];
    const auto sumAt = [&](int n) {
      const Tap& t = taps[n];
      const int32_t av = a[t.first];
      sums[n] = av * kTapWeightOne + (a[t.second] - av) * t.weight;
    };
    for (int n = 0; n < chunk.pairStart; ++n) sumAt(n);
    // The same sums for the pairs, from consecutive texels with no table.
    const uint8_t* pair = a + chunk.pairFirst;
    const int32_t w0 = chunk.pairWeight[0], w1 = chunk.pairWeight[1];
    for (int n = chunk.pairStart, k = 0; n < chunk.pairEnd; n += 2, ++k) {
      const int32_t av = pair[k], step = pair[k + 1] - av;
      sums[n] = av * kTapWeightOne + step * w0;
      sums[n + 1] = av * kTapWeightOne + step * w1;
    }
    for (int n = chunk.pairEnd; n < count; ++n) sumAt(n);
    for (int n = 0; n < count; ++n) l.values[0][n] = static_cast<float>(sums[n]);
    return l;
  }
  for (int c = 0; c < plane.channels; ++c) {
    const uint8_t* a = plane.base + static_cast<size_t>(row) * plane.pitch + c;
    for (int n = 0; n < count; ++n) {
      const Tap& t = taps[n];
      const uint32_t wx = static_cast<uint32_t>(t.weight);
      l.values[c][n] = static_cast<float>(a[t.first * step] * (kTapWeightOne - wx) + a[t.second * step] * wx);
    }
  }
  return l;
}

void AcrossRows::sample(const Plane8& plane, const Tap* chunkTaps, int chunkCount, const Tap& down, int chunk,
                        int offset, int count, float* const out[]) {
  if (count <= 0) return;
  if (chunk < 0 || chunkCount > kRowRun || offset < 0 || offset + count > chunkCount) {
    sampleAcross(plane, chunkTaps + offset, down, count, out);
    return;
  }
  if (static_cast<size_t>(chunk) >= chunks_.size()) chunks_.resize(static_cast<size_t>(chunk) + 1);
  // Default-initialised: the lines are filled before they are read.
  if (!chunks_[chunk]) chunks_[chunk].reset(new Chunk);
  Chunk& c = *chunks_[chunk];
  const Line& top = line(plane, chunkTaps, chunkCount, down.first, c);
  constexpr float one = kTapWeightOne;
  if (down.weight == 0) {
    for (int ch = 0; ch < plane.channels; ++ch)
      for (int n = 0; n < count; ++n) out[ch][n] = top.values[ch][offset + n] * one * kBlended8Scale;
    return;
  }
  const Line& bottom = line(plane, chunkTaps, chunkCount, down.second, c);
  const float wy = static_cast<float>(down.weight), wyA = one - wy;
  for (int ch = 0; ch < plane.channels; ++ch) {
    const float* a = top.values[ch] + offset;
    const float* b = bottom.values[ch] + offset;
    float* o = out[ch];
    for (int n = 0; n < count; ++n) o[n] = (a[n] * wyA + b[n] * wy) * kBlended8Scale;
  }
}

void sampleDown(const Plane8& plane, const Tap& across, const Tap* down, int count, float* const out[]) {
  const size_t step = static_cast<size_t>(plane.texelBytes);
  const size_t xa = static_cast<size_t>(across.first) * step, xb = static_cast<size_t>(across.second) * step;
  for (int c = 0; c < plane.channels; ++c) {
    float* o = out[c];
    for (int n = 0; n < count; ++n) {
      const Tap& t = down[n];
      const uint8_t* a = plane.base + static_cast<size_t>(t.first) * plane.pitch + c;
      const uint8_t* b = plane.base + static_cast<size_t>(t.second) * plane.pitch + c;
      o[n] = blended8ToFloat(blend8(a[xa], a[xb], b[xa], b[xb], across, t));
    }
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
