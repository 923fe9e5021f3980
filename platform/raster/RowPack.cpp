/*
 * Converts and copies rows of pixels: fixed-point sums to bytes, grey to four-byte pixels, and
 * four-byte pixels with their alpha kept or forced to 0xFF. Vector loops go first and count what
 * they finished; narrower loops or a memcpy continue from there, so a row's length need not be a
 * multiple of a vector. Where the vector paths are not available, that last step does the whole
 * row. The stream functions write around the caches only when the output is 32-byte aligned and
 * otherwise store normally.
 */
#include "platform/raster/RowPack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/raster/Taps.h"
#include "platform/raster/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace platform::raster {

void sumsToUnorm8(const int32_t* sums, int count, uint8_t* out) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi32(0x8000), fraction = _mm_set1_epi32(0xFFFF), belowHalf = _mm_set1_epi32(0x7FFF);
  for (; i + 16 <= count; i += 16) {
    __m128i level[4], near = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4 * k));
      // Adding half before the shift rounds to nearest: 0x57FFF gives 5 and 0x58000 gives 6. The
      // shift is arithmetic, so negative sums stay negative for the packing below.
      level[k] = _mm_srai_epi32(_mm_add_epi32(s, half), 16);
      // Marks sums whose fraction lies one step below the rounding point, the ones left to
      // unorm8OfSum to decide.
      near = _mm_or_si128(near, _mm_cmpeq_epi32(_mm_and_si128(s, fraction), belowHalf));
    }
    // Both packs saturate, which does the clamping: a level of 300 becomes 255 and -2 becomes 0.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(level[0], level[1]), _mm_packs_epi32(level[2], level[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    // One marked sum is enough to redo all 16 with the scalar function, overwriting the bytes just
    // stored.
    if (_mm_movemask_epi8(near))
      for (int k = i; k < i + 16; ++k) out[k] = unorm8OfSum(sums[k]);
  }
#endif
  for (; i < count; ++i) out[i] = unorm8OfSum(sums[i]);
}

void greyToBgra(const uint8_t* grey, int count, uint8_t* out) {
  int n = 0;
#if defined(__SSE2__)
  // On this little-endian platform the top byte of each 32-bit lane is the fourth in memory, the
  // same byte as p[3] in the scalar loop.
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; n + 16 <= count; n += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + n));
    // Doubling twice spreads a grey value over its pixel: 5A becomes 5A 5A here and 5A 5A 5A 5A in
    // the next unpack, and the OR turns the last byte into FF. Each half yields eight pixels,
    // stored as two vectors of four.
    const __m128i gg[2] = {_mm_unpacklo_epi8(g, g), _mm_unpackhi_epi8(g, g)};
    for (int half = 0; half < 2; ++half) {
      const __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(gg[half], gg[half]), alpha);
      const __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(gg[half], gg[half]), alpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n + 8 * half) * 4), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n + 8 * half) * 4 + 16), hi);
    }
  }
#endif
  for (; n < count; ++n) {
    uint8_t* p = out + static_cast<size_t>(n) * 4;
    p[0] = p[1] = p[2] = grey[n];
    p[3] = 0xFF;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The target attribute allows AVX2 in this function alone, so it may be called only after
// wideVectors() has agreed. It returns the pixels done, a multiple of 16, and leaves up to 15 to
// the caller.
__attribute__((target("avx2"))) int copyOpaqueWide(const uint8_t* in, int count, uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int n = 0;
  for (; n + 16 <= count; n += 16) {
    const size_t at = static_cast<size_t>(n) * 4;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_or_si256(a, alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at + 32), _mm256_or_si256(b, alpha));
  }
  return n;
}

// The same into memory that is not read again soon (a window's surface): the
// stores go around the caches, which also spares reading the old lines in.
__attribute__((target("avx2"))) int streamOpaqueWide(const uint8_t* in, int count, uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int n = 0;
  for (; n + 16 <= count; n += 16) {
    const size_t at = static_cast<size_t>(n) * 4;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 32));
    // This store faults on an address that is not 32-byte aligned. The caller checks the start,
    // and steps of 64 bytes keep the alignment.
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at), _mm256_or_si256(a, alpha));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at + 32), _mm256_or_si256(b, alpha));
  }
  // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
  // that tells another thread the row is ready.
  _mm_sfence();
  return n;
}

// Same alignment rule and same remainder as the opaque variant, but the alpha bytes pass through
// unchanged.
__attribute__((target("avx2"))) int streamCopyWide(const uint8_t* in, int count, uint8_t* out) {
  int n = 0;
  for (; n + 16 <= count; n += 16) {
    const size_t at = static_cast<size_t>(n) * 4;
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at)));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + at + 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 32)));
  }
  _mm_sfence();
  return n;
}

}  // namespace
#endif

void streamCopyRun(const uint8_t* in, int count, uint8_t* out) {
  int n = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (wideVectors() && (reinterpret_cast<uintptr_t>(out) & 31) == 0) n = streamCopyWide(in, count, out);
#endif
  // Copies what the streaming left, or the whole run when n is still 0: of 37 pixels, 32 are
  // streamed and 5 are copied here.
  std::memcpy(out + static_cast<size_t>(n) * 4, in + static_cast<size_t>(n) * 4, static_cast<size_t>(count - n) * 4);
}

void streamOpaqueRun(const uint8_t* in, int count, uint8_t* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (wideVectors() && (reinterpret_cast<uintptr_t>(out) & 31) == 0) {
    const int n = streamOpaqueWide(in, count, out);
    // The remainder is too short for the 16-pixel loop, so 5 pixels left over go as one group of
    // four and one single pixel.
    copyOpaqueRun(in + static_cast<size_t>(n) * 4, count - n, out + static_cast<size_t>(n) * 4);
    return;
  }
#endif
  copyOpaqueRun(in, count, out);
}

void copyOpaqueRun(const uint8_t* in, int count, uint8_t* out) {
  int n = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (wideVectors()) n = copyOpaqueWide(in, count, out);
#endif
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // Continues at the pixel where the wider loop stopped, or at 0 if it did not run.
  for (; n + 4 <= count; n += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(n) * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(n) * 4), _mm_or_si128(pixels, alpha));
  }
#endif
  for (; n < count; ++n) {
    const size_t at = static_cast<size_t>(n) * 4;
    out[at] = in[at];
    out[at + 1] = in[at + 1];
    out[at + 2] = in[at + 2];
    out[at + 3] = 0xFF;
  }
}

}  // namespace platform::raster
