#include "base/rpc/Base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace

std::string base64_encode(const unsigned char* bytes, size_t len) {
  std::string out((len + 2) / 3 * 4, '\0');
  char* o = out.data();
  size_t i = 0;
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
