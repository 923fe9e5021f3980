#include "base/rpc/Base64.h"

#include <array>
#include <cstdint>

namespace rpc {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeIndex() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kIndex = makeIndex();

}  // namespace

std::string base64_encode(const unsigned char* bytes, size_t len) {
  std::string out((len + 2) / 3 * 4, '\0');
  char* o = out.data();
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    *o++ = kAlphabet[b0 >> 2];
    *o++ = kAlphabet[((b0 & 3) << 4) + (b1 >> 4)];
    *o++ = kAlphabet[((b1 & 15) << 2) + (b2 >> 6)];
    *o++ = kAlphabet[b2 & 63];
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
  std::string out(text.size() / 4 * 3 + 2, '\0');
  char* o = out.data();
  unsigned group[4];
  int k = 0;
  for (char ch : text) {
    int v = kIndex[static_cast<unsigned char>(ch)];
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
