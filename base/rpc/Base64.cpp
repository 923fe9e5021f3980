#include "base/rpc/Base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rpc {
namespace {

// The group stores below lay bytes out as a little-endian machine does.
static_assert(std::endian::native == std::endian::little);

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeIndex() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kIndex = makeIndex();

// Replies of a hundred kilobytes and more pass through here on every call, so
// both directions work a group at a time from tables rather than a character
// at a time.

// Every 12-bit value as its two characters, in memory order.
constexpr std::array<std::array<char, 2>, 4096> makePairs() {
  std::array<std::array<char, 2>, 4096> t{};
  for (int v = 0; v < 4096; ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return t;
}
constexpr auto kPairs = makePairs();

// One table per position in a group of four characters: the character's six
// bits already placed in the three output bytes (first byte lowest). A
// character outside the alphabet sets bits above the 24 that carry data.
constexpr uint32_t kBad = 0x01000000;
constexpr std::array<uint32_t, 256> makeDecode(int position) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const int v = kIndex[c];
    if (v < 0) {
      t[c] = kBad;
      continue;
    }
    const auto u = static_cast<uint32_t>(v);
    switch (position) {
      case 0: t[c] = u << 2; break;
      case 1: t[c] = (u >> 4) | ((u & 15) << 12); break;
      case 2: t[c] = ((u >> 2) << 8) | ((u & 3) << 22); break;
      default: t[c] = u << 16; break;
    }
  }
  return t;
}
constexpr auto kDecode0 = makeDecode(0);
constexpr auto kDecode1 = makeDecode(1);
constexpr auto kDecode2 = makeDecode(2);
constexpr auto kDecode3 = makeDecode(3);

inline void putPair(char* o, uint32_t twelveBits) { std::memcpy(o, kPairs[twelveBits].data(), 2); }

#if defined(__x86_64__)
// Where the processor has AVX2, the bulk goes 24 bytes (32 characters) a step
// with byte shuffles in place of tables; the edges and any stranger are left
// to the code above.
bool haveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Encodes 24 bytes at a time while at least 28 are left (each step reads 28);
// returns how many bytes it took.
__attribute__((target("avx2"))) size_t encodeAvx2(const unsigned char* in, size_t len, char* out) {
  // Within each 128-bit lane, bytes b0 b1 b2 of a group become the 32-bit
  // word b1 b0 b2 b1, from which the multiplies pick the four 6-bit fields.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // The distance from each 6-bit value to its character, by range: A-Z,
  // a-z, 0-9, '+', '/'.
  const __m256i shift = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                                         65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  size_t i = 0;
  for (; i + 28 <= len; i += 24) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    const __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
    const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i sixBits = _mm256_or_si256(t1, t3);
    __m256i range = _mm256_subs_epu8(sixBits, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(sixBits, _mm256_set1_epi8(25)));
    const __m256i chars = _mm256_add_epi8(sixBits, _mm256_shuffle_epi8(shift, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 3 * 4), chars);
  }
  return i;
}

// Decodes 32 characters at a time while at least 45 are left, up to the
// first step that holds a character outside the alphabet; returns how many
// characters it took. Each step stores 32 bytes, 24 of them decoded.
__attribute__((target("avx2"))) size_t decodeAvx2(const unsigned char* in, size_t len, char* out) {
  // Classes of the low and high nibbles: a character is in the alphabet
  // exactly when its two classes share no bit.
  const __m256i classLo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i classHi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character to get its 6-bit value, by high nibble ('/'
  // apart).
  const __m256i roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2f);
  // Packs each lane's four groups of 24 bits into its first 12 bytes, then
  // the two lanes' 12 bytes together.
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  size_t i = 0;
  for (; i + 45 <= len; i += 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(text, mask2F);
    const __m256i lo = _mm256_shuffle_epi8(classLo, loNibbles);
    const __m256i hi = _mm256_shuffle_epi8(classHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i isSlash = _mm256_cmpeq_epi8(text, mask2F);
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(roll, _mm256_add_epi8(isSlash, hiNibbles)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 4 * 3), bytes);
  }
  return i;
}
#endif

}  // namespace

std::string base64_encode(const unsigned char* bytes, size_t len) {
  std::string out((len + 2) / 3 * 4, '\0');
  char* o = out.data();
  size_t i = 0;
#if defined(__x86_64__)
  if (haveAvx2()) {
    i = encodeAvx2(bytes, len, o);
    o += i / 3 * 4;
  }
#endif
  // Six bytes at a time, read as one big-endian word (eight bytes are read,
  // so the last two groups go the short way).
  for (; i + 8 <= len; i += 6) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    w = __builtin_bswap64(w);
    putPair(o, static_cast<uint32_t>(w >> 52));
    putPair(o + 2, static_cast<uint32_t>(w >> 40) & 0xfff);
    putPair(o + 4, static_cast<uint32_t>(w >> 28) & 0xfff);
    putPair(o + 6, static_cast<uint32_t>(w >> 16) & 0xfff);
    o += 8;
  }
  for (; i + 3 <= len; i += 3) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    putPair(o, v >> 12);
    putPair(o + 2, v & 0xfff);
    o += 4;
  }
  if (len - i == 1) {
    unsigned b0 = bytes[i];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[(b0 & 3) << 4];
    *o++ = '=';
    *o++ = '=';
  } else if (len - i == 2) {
    unsigned b0 = bytes[i], b1 = bytes[i + 1];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
    *o++ = kAlphabet[(b1 & 15) << 2];
    *o++ = '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  // One spare byte beyond the whole groups: each group stores four bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
#if defined(__x86_64__)
  if (haveAvx2()) {
    const size_t taken = decodeAvx2(p, text.size(), o);
    p += taken;
    o += taken / 4 * 3;
  }
#endif
  // Whole groups of alphabet characters; the first group holding anything
  // else goes the careful way below.
  while (end - p >= 4) {
    const uint32_t v = kDecode0[p[0]] | kDecode1[p[1]] | kDecode2[p[2]] | kDecode3[p[3]];
    if (v & kBad) break;
    std::memcpy(o, &v, 4);  // little-endian: the three bytes come first
    o += 3;
    p += 4;
  }
  unsigned group[4];
  int k = 0;
  for (; p < end; ++p) {
    int v = kIndex[*p];
    if (v < 0) break;  // '=', a line break or any other stranger ends the text
    group[k++] = static_cast<unsigned>(v);
    if (k == 4) {
      *o++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
      *o++ = static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
      *o++ = static_cast<char>(((group[2] & 3) << 6) | group[3]);
      k = 0;
    }
  }
  if (k >= 2) *o++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
  if (k >= 3) *o++ = static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace rpc
