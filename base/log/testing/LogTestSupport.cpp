/*
 * Reads log files back for the tests. parseFrames cuts the raw bytes into frames, each a 73-byte
 * header, a payload and a closing zero byte, and decodeFrame picks the way back to text by the
 * frame's magic. For an enciphered frame cipherKey derives the key from the server's private key
 * and the public key stored in the frame, then teaDecipher runs before the decompression. Failures
 * come back as false or as short or empty text, so callers compare the result with what they
 * expect.
 */
#include "base/log/testing/LogTestSupport.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>

#include "support/Hex.h"
#include "support/testing/FileBytes.h"

namespace logtest {

// Appends to `frames` without clearing it; frames found before a bad one stay there when the
// result is false. Empty data gives true and no frames.
bool parseFrames(const std::vector<uint8_t>& data, std::vector<Frame>& frames) {
  size_t i = 0;
  while (i < data.size()) {
    // The smallest frame is 74 bytes, header plus end byte, so offset i + 73 must exist even for
    // an empty payload.
    if (data[i] < 0x06 || data[i] > 0x0D || i + 73 >= data.size()) return false;
    const uint32_t len = data[i + 5] | data[i + 6] << 8 | data[i + 7] << 16 | static_cast<uint32_t>(data[i + 8]) << 24;
    // With i = 0 and a 5-byte payload the end byte is at 78 and the next frame starts at 79.
    const size_t end = i + 73 + len;
    if (end >= data.size() || data[end] != 0) return false;
    Frame f;
    f.offset = i;
    f.magic = data[i];
    f.seq = static_cast<uint16_t>(data[i + 1] | data[i + 2] << 8);
    f.beginHour = data[i + 3];
    f.endHour = data[i + 4];
    f.key.assign(data.begin() + i + 9, data.begin() + i + 73);
    f.payload.assign(data.begin() + i + 73, data.begin() + end);
    frames.push_back(std::move(f));
    i = end + 1;
  }
  return true;
}

std::vector<uint8_t> readFile(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::string readText(const std::string& path) {
  auto bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

ServerKey makeServerKey() {
  ServerKey key;
  EVP_PKEY* pkey = EVP_EC_gen("secp256k1");
  uint8_t point[65];
  size_t len = 0;
  EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &len);
  // The uncompressed point has 65 bytes, so 64 are left and give 128 hex digits. If the export
  // fails, publicHex stays empty.
  if (len > 1) key.publicHex = support::encodeHexLower(point + 1, len - 1);  // X||Y without the 04 prefix
  key.pkey = pkey;
  return key;
}

void freeServerKey(ServerKey& key) {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key.pkey));
  // EVP_PKEY_free ignores null, so a second call on the same key does nothing.
  key.pkey = nullptr;
}

// `clientKey` must hold at least 64 bytes, X then Y, because that many are copied.
bool cipherKey(const ServerKey& server, const std::vector<uint8_t>& clientKey, uint32_t k[4]) {
  uint8_t point[65];
  point[0] = 4;
  std::memcpy(point + 1, clientKey.data(), 64);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* peer = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &peer, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(server.pkey), nullptr);
  uint8_t secret[32];
  size_t secretLen = sizeof secret;
  // `peer` stays null when the bytes are no point of the curve. The chain stops at the first
  // failure, and the frees below run either way.
  const bool ok = peer && EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer) == 1 &&
                  EVP_PKEY_derive(dctx, secret, &secretLen) == 1 && secretLen == 32;
  EVP_PKEY_CTX_free(dctx);
  EVP_PKEY_free(peer);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  if (!ok) return false;
  for (int i = 0; i < 4; ++i)
    k[i] = secret[4 * i] | secret[4 * i + 1] << 8 | secret[4 * i + 2] << 16 | static_cast<uint32_t>(secret[4 * i + 3]) << 24;
  return true;
}

void teaDecipher(std::vector<uint8_t>& data, const uint32_t k[4]) {
  for (size_t g = 0; g + 8 <= data.size(); g += 8) {
    uint8_t* p = data.data() + g;
    uint32_t y = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    uint32_t z = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
    // Deciphering starts from the sum that 16 enciphering rounds end with, 0xE3779B90 after the
    // 32-bit wrap, and counts down to 0.
    uint32_t sum = 0x9E3779B9u * 16;
    for (int r = 0; r < 16; ++r) {
      // The rounds are undone backwards: z first, from the y it was mixed with, then y from the
      // restored z.
      z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
      y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
      sum -= 0x9E3779B9u;
    }
    for (int b = 0; b < 4; ++b) {
      p[b] = static_cast<uint8_t>(y >> (8 * b));
      p[4 + b] = static_cast<uint8_t>(z >> (8 * b));
    }
  }
}

std::string inflateRaw(const std::vector<uint8_t>& payload) {
  z_stream z{};
  // Negative window bits select raw deflate, without zlib header or checksum.
  inflateInit2(&z, -15);
  std::string out;
  z.next_in = const_cast<Bytef*>(payload.data());
  z.avail_in = static_cast<uInt>(payload.size());
  char buf[16384];
  int ret;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    // The stream may lack its final block, so the loop also ends once the input is used up and the
    // output buffer was not filled. A full buffer means more text may be waiting.
    ret = inflate(&z, Z_SYNC_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (ret == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return out;
}

std::string zstdDecompressOpen(const std::vector<uint8_t>& payload) {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  std::string out;
  ZSTD_inBuffer in{payload.data(), payload.size(), 0};
  char buf[16384];
  while (in.pos < in.size) {
    ZSTD_outBuffer o{buf, sizeof buf, 0};
    const size_t r = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(r)) break;
    out.append(buf, o.pos);
    if (o.pos == 0 && in.pos < in.size && r == 0) break;
  }
  // Drain what is still held back.
  for (;;) {
    // The decoder can hold text that did not fit into the last output buffer. Calls without input
    // fetch it until one yields nothing.
    ZSTD_outBuffer o{buf, sizeof buf, 0};
    ZSTD_inBuffer none{nullptr, 0, 0};
    const size_t r = ZSTD_decompressStream(d, &o, &none);
    if (ZSTD_isError(r) || o.pos == 0) break;
    out.append(buf, o.pos);
  }
  ZSTD_freeDCtx(d);
  return out;
}

std::string decodeFrame(const Frame& f, const ServerKey* server) {
  // Deciphering works in place, so it gets a copy and the caller's frame stays as stored.
  std::vector<uint8_t> payload = f.payload;
  switch (f.magic) {
    case 0x06: case 0x08: case 0x0A: case 0x0B:
      return std::string(payload.begin(), payload.end());
    default:
      break;
  }
  if (f.magic == 0x07 || f.magic == 0x0C) {
    uint32_t k[4];
    // An enciphered frame without a server key, or with a failed key agreement, decodes to an
    // empty string.
    if (!server || !cipherKey(*server, f.key, k)) return std::string();
    teaDecipher(payload, k);
  }
  return (f.magic == 0x07 || f.magic == 0x09) ? inflateRaw(payload) : zstdDecompressOpen(payload);
}

}  // namespace logtest
