/*
 * Computes MD5 digests over data that may arrive in pieces, and converts bytes to and from
 * hexadecimal text. MD5Init sets the starting state, MD5Update gathers input into 64-byte blocks
 * and runs MD5Transform on each full one, and MD5Final pads through MD5Update itself before
 * writing the state out. That order is required, because the context carries the chaining state,
 * the bit count and the unfinished block between calls. EncryptMD5 runs the whole sequence on a
 * local context.
 */
#include "media/common/RkMD5.h"

#include <cstring>

#include "support/Hex.h"
#include "support/LittleEndian.h"

const uint8_t RkMD5::PADDING[64] = {0x80};

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Needs n between 1 and 31, since a shift by 32 is undefined; the rounds use 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. G does the same with z
// choosing between x and y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The round function is a template argument, so the four rounds share one step; the callers rotate
// the roles of a, b, c and d instead of moving values.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + rotl(a + Fn(b, c, d) + x + t, s);
}

void encodeLittleEndian(uint8_t* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) support::storeLe32(out + 4 * i, in[i]);
}

// Upper case only: the alphabet HexToAscii reads is the one it writes.
int hexDigit(char c) { return (c >= 'a' && c <= 'f') ? -1 : support::hexDigitValue(c); }

}  // namespace

void RkMD5::MD5Init(MD5_CTX_EX* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void RkMD5::MD5Update(MD5_CTX_EX* context, const uint8_t* input, unsigned int length) {
  // Bytes waiting in the buffer, taken before the count grows: 560 bits are 70 bytes, so 6 are
  // pending.
  unsigned int index = (context->count[0] >> 3) & 0x3F;
  // Unsigned wraparound shows the carry: 0xFFFFFFF8 plus 8 bits gives 0, which is less than 8, so
  // the high word goes up.
  if ((context->count[0] += length << 3) < (length << 3)) context->count[1]++;
  // Adds the three top bits that length << 3 loses: 0x20000000 bytes shift to 0 in the low word
  // and count as 1 here.
  context->count[1] += length >> 29;

  const unsigned int partLength = 64 - index;
  unsigned int i = 0;
  // With 10 bytes pending and 70 arriving, 54 complete the buffered block, no further full block
  // fits, and the last 16 go to the start of the buffer.
  if (length >= partLength) {
    std::memcpy(&context->buffer[index], input, partLength);
    MD5Transform(context->state, context->buffer);
    for (i = partLength; i + 63 < length; i += 64) MD5Transform(context->state, &input[i]);
    index = 0;
  }
  if (length > i) std::memcpy(&context->buffer[index], &input[i], length - i);
}

void RkMD5::MD5Final(uint8_t digest[16], MD5_CTX_EX* context) {
  uint8_t bits[8];
  // The length must be saved before padding, because the MD5Update calls below add the padding to
  // the count.
  encodeLittleEndian(bits, context->count, 2);
  const unsigned int index = (context->count[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, leaving 8 for the length, and always adds at least one byte. With
  // 3 pending it adds 53; with 60 pending it adds 60, filling one block and 56 bytes of the next.
  const unsigned int padLength = index < 56 ? 56 - index : 120 - index;
  MD5Update(context, PADDING, padLength);
  MD5Update(context, bits, 8);
  encodeLittleEndian(digest, context->state, 4);
  std::memset(context, 0, sizeof *context);
}

void RkMD5::MD5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Assembles each word from single bytes, low byte first, so the result depends on neither the
    // machine's byte order nor the block's alignment.
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round 1
  step<F>(a, b, c, d, x[0], 7, 0xd76aa478);   step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
  step<F>(c, d, a, b, x[2], 17, 0x242070db);  step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
  step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);   step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
  step<F>(c, d, a, b, x[6], 17, 0xa8304613);  step<F>(b, c, d, a, x[7], 22, 0xfd469501);
  step<F>(a, b, c, d, x[8], 7, 0x698098d8);   step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
  step<F>(c, d, a, b, x[10], 17, 0xffff5bb1); step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
  step<F>(a, b, c, d, x[12], 7, 0x6b901122);  step<F>(d, a, b, c, x[13], 12, 0xfd987193);
  step<F>(c, d, a, b, x[14], 17, 0xa679438e); step<F>(b, c, d, a, x[15], 22, 0x49b40821);
  // Round 2
  step<G>(a, b, c, d, x[1], 5, 0xf61e2562);   step<G>(d, a, b, c, x[6], 9, 0xc040b340);
  step<G>(c, d, a, b, x[11], 14, 0x265e5a51); step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  step<G>(a, b, c, d, x[5], 5, 0xd62f105d);   step<G>(d, a, b, c, x[10], 9, 0x02441453);
  step<G>(c, d, a, b, x[15], 14, 0xd8a1e681); step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);   step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
  step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);  step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
  step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);  step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  step<G>(c, d, a, b, x[7], 14, 0x676f02d9);  step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);
  // Round 3
  step<H>(a, b, c, d, x[5], 4, 0xfffa3942);   step<H>(d, a, b, c, x[8], 11, 0x8771f681);
  step<H>(c, d, a, b, x[11], 16, 0x6d9d6122); step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
  step<H>(a, b, c, d, x[1], 4, 0xa4beea44);   step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);  step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
  step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);  step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
  step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);  step<H>(b, c, d, a, x[6], 23, 0x04881d05);
  step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);   step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
  step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8); step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);
  // Round 4
  step<I>(a, b, c, d, x[0], 6, 0xf4292244);   step<I>(d, a, b, c, x[7], 10, 0x432aff97);
  step<I>(c, d, a, b, x[14], 15, 0xab9423a7); step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
  step<I>(a, b, c, d, x[12], 6, 0x655b59c3);  step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  step<I>(c, d, a, b, x[10], 15, 0xffeff47d); step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
  step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);   step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  step<I>(c, d, a, b, x[6], 15, 0xa3014314);  step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
  step<I>(a, b, c, d, x[4], 6, 0xf7537e82);   step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
  step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);  step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

  // The block's result is added to the previous state rather than replacing it, which chains each
  // block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  std::memset(x, 0, sizeof x);
}

void RkMD5::EncryptMD5(const char* source, char* digest, unsigned int length) {
  MD5_CTX_EX context;
  MD5Init(&context);
  // A null source is hashed as empty input, whatever length says.
  if (source != nullptr) MD5Update(&context, reinterpret_cast<const uint8_t*>(source), length);
  MD5Final(reinterpret_cast<uint8_t*>(digest), &context);
}

int RkMD5::AsciiToHex(const char* bytes, int length, char* out) {
  for (int i = 0; i < length; ++i) {
    // Without the unsigned cast a byte of 0x80 or more could be negative, and b >> 4 would then
    // index before the table.
    const auto b = static_cast<uint8_t>(bytes[i]);
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 0x0F];
  }
  return length > 0 ? 2 * length : 0;
}

int RkMD5::HexToAscii(const char* hex, int length, char* out) {
  if (length == 0) return 0;
  if (length < 0 || hex == nullptr || out == nullptr) return -1;
  // Rounds up, so 5 characters make 3 bytes and "ABC" becomes AB C0.
  const int bytes = length / 2 + length % 2;
  for (int n = 0; n < bytes; ++n) {
    const int high = hexDigit(hex[2 * n]);
    const int low = 2 * n + 1 < length ? hexDigit(hex[2 * n + 1]) : 0;  // an odd length reads as if a '0' followed
    // Both digits are checked before the write, so a bad pair leaves its own output byte
    // untouched.
    if (high < 0 || low < 0) return -1;
    out[n] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}
