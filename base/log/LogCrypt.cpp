/*
 * Agrees a cipher key by ECDH and writes the headers, enciphered groups and synchronous frames of
 * log blocks. The constructor does the key work once; if a step fails, crypt_ stays false and
 * payloads remain plain. A block goes through setHeader, then encipherInPlace and
 * addToPayloadLength for each record, then updateEndHour and setTail. Keys belong to the object,
 * while sequence numbers come from one counter shared by the process.
 */
#include "base/log/LogCrypt.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <atomic>
#include <cstring>
#include <ctime>

#include "base/log/AutoBuffer.h"
#include "support/Hex.h"
#include "support/LittleEndian.h"

namespace halden::hlog {

namespace {

std::atomic<uint16_t> g_lastSeq{0};

uint8_t localHour() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<uint8_t>(local.tm_hour);
}

uint32_t readLe32(const uint8_t* p) {
  // Built byte by byte, so neither alignment nor the machine's byte order matters: 01 02 00 00
  // reads as 513.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

using support::storeLe16;
using support::storeLe32;

// Writes a block header: the hours are both the current one.
void writeHeader(uint8_t* area, uint8_t startMagic, uint16_t seq, uint32_t payloadLen,
                 const uint8_t key[LogCrypt::kKeyLen]) {
  area[0] = startMagic;
  storeLe16(area + 1, seq);
  // One clock reading serves both hours, so a new header cannot straddle an hour change;
  // updateEndHour later moves only the second.
  const uint8_t hour = localHour();
  area[3] = hour;
  area[4] = hour;
  storeLe32(area + 5, payloadLen);
  // The key fills offsets 9 to 72, which makes the header exactly kHeaderLen (73) bytes.
  std::memcpy(area + 9, key, LogCrypt::kKeyLen);
}

// Builds a public key of the curve from the 64-byte X||Y form.
EVP_PKEY* peerKeyFromXY(const uint8_t xy[64]) {
  uint8_t point[65];
  point[0] = 0x04;  // uncompressed point
  std::memcpy(point + 1, xy, 64);
  EVP_PKEY* peer = nullptr;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = nullptr;
  // The chain stops at the first failure and leaves the later pointers null. The free functions
  // accept null, so one clean-up path serves every outcome. The builder refers to `point` until
  // OSSL_PARAM_BLD_to_param copies it, so the array must live that long.
  if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0) &&
      OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) &&
      (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr &&
      (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)) != nullptr &&
      EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &peer, EVP_PKEY_PUBLIC_KEY, params) != 1) peer = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return peer;
}

// Makes a key pair, writes its public key as X||Y and the raw shared X
// coordinate with `peer` into `secret`. False on any failure.
bool agree(EVP_PKEY* peer, uint8_t clientPub[64], uint8_t secret[32]) {
  bool ok = false;
  EVP_PKEY* own = EVP_EC_gen("secp256k1");
  EVP_PKEY_CTX* dctx = nullptr;
  uint8_t point[65];
  size_t pointLen = 0;
  // Goes in as the buffer's capacity and comes back as the size written; anything but 32 is
  // rejected.
  size_t secretLen = 32;
  if (own &&
      EVP_PKEY_get_octet_string_param(own, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                      &pointLen) == 1 &&
      pointLen == 65 && point[0] == 0x04 && (dctx = EVP_PKEY_CTX_new(own, nullptr)) != nullptr &&
      EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer) == 1 &&
      EVP_PKEY_derive(dctx, secret, &secretLen) == 1 && secretLen == 32) {
    // Skips the 0x04 prefix. The output is written only once the whole agreement has succeeded.
    std::memcpy(clientPub, point + 1, 64);
    ok = true;
  }
  EVP_PKEY_CTX_free(dctx);
  EVP_PKEY_free(own);
  return ok;
}

}  // namespace

LogCrypt::LogCrypt(const char* pubKeyText) {
  if (!pubKeyText) return;
  // The scan gives up at 257 characters, so an overlong text is not read to its end.
  size_t len = 0;
  while (len <= 256 && pubKeyText[len]) ++len;
  if (len != 128) return;
  uint8_t serverPub[64];
  for (size_t i = 0; i < 64; ++i) {
    const int hi = support::hexDigitValue(pubKeyText[2 * i]);
    const int lo = support::hexDigitValue(pubKeyText[2 * i + 1]);
    if (hi < 0 || lo < 0) return;
    // Two digits make one byte: "4f" gives 4 << 4 | 15 = 79.
    serverPub[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  EVP_PKEY* peer = peerKeyFromXY(serverPub);
  if (!peer) return;
  uint8_t secret[32];
  uint8_t pub[64];
  const bool ok = agree(peer, pub, secret);
  EVP_PKEY_free(peer);
  if (ok) {
    std::memcpy(clientPub_, pub, sizeof pub);
    // Little-endian words from secret bytes 0 to 15, so key_[1] comes from bytes 4 to 7. Whoever
    // deciphers must load them the same way.
    for (int i = 0; i < 4; ++i) key_[i] = readLe32(secret + 4 * i);
    crypt_ = true;
  }
  // Runs after success and failure alike; a plain memset of a dying array could be optimised away.
  OPENSSL_cleanse(secret, sizeof secret);
}

LogCrypt::~LogCrypt() { OPENSSL_cleanse(key_, sizeof key_); }

uint16_t LogCrypt::nextSequence() {
  uint16_t last = g_lastSeq.load();
  uint16_t next;
  do {
    // A failed exchange reloads `last`, so `next` is worked out afresh on each pass. After 65534
    // come 65535 and then 1; 0 is skipped because it marks blocks without a sequence.
    next = last == 65535 ? 1 : static_cast<uint16_t>(last + 1);
  } while (!g_lastSeq.compare_exchange_weak(last, next));
  return next;
}

void LogCrypt::setLastSequenceForTesting(uint16_t last) { g_lastSeq.store(last); }

void LogCrypt::setHeader(uint8_t* area, bool useSeq, uint8_t startMagic) {
  seq_ = useSeq ? nextSequence() : 0;
  writeHeader(area, startMagic, seq_, 0, clientPub_);
}

void LogCrypt::updateEndHour(uint8_t* area) { area[4] = localHour(); }

uint32_t LogCrypt::payloadLength(const uint8_t* area, size_t areaLen) {
  if (areaLen <= kHeaderLen - 1 || !isValidStartMagic(area[0])) return 0;
  // Only the start magic vouches for this value. It is not checked against areaLen, so a caller
  // must bound it, as the LogBaseBuffer constructor does.
  return readLe32(area + 5);
}

void LogCrypt::addToPayloadLength(uint8_t* area, uint32_t count) {
  // Without a valid magic the stored number means nothing, so the count replaces it instead of
  // being added.
  if (isValidStartMagic(area[0]))
    storeLe32(area + 5, readLe32(area + 5) + count);
  else
    storeLe32(area + 5, count);
}

void LogCrypt::setPayloadLength(uint8_t* area, uint32_t len) { storeLe32(area + 5, len); }

bool LogCrypt::takeOver(const uint8_t* area, size_t areaLen, uint32_t& payloadLen) {
  if (areaLen <= kHeaderLen - 1 || !isValidStartMagic(area[0])) return false;
  payloadLen = readLe32(area + 5);
  seq_ = static_cast<uint16_t>(area[1] | area[2] << 8);
  return true;
}

void LogCrypt::encipherGroup(uint8_t* g) const {
  uint32_t y = readLe32(g);
  uint32_t z = readLe32(g + 4);
  uint32_t sum = 0;
  const uint32_t delta = 0x9E3779B9u;
  // The sums wrap modulo 2^32, and deciphering relies on that: it starts with sum at 0xE3779B90
  // (16 deltas) and undoes the rounds in reverse.
  for (int i = 0; i < 16; ++i) {
    sum += delta;
    y += ((z << 4) + key_[0]) ^ (z + sum) ^ ((z >> 5) + key_[1]);
    z += ((y << 4) + key_[2]) ^ (y + sum) ^ ((y >> 5) + key_[3]);
  }
  storeLe32(g, y);
  storeLe32(g + 4, z);
}

// With 20 bytes, two groups are enciphered and 4 stay plain. LogBaseBuffer::write passes those 4
// again in front of the next record: with 10 new bytes that makes 14, so one more group and 6 left
// over.
size_t LogCrypt::encipherInPlace(uint8_t* data, size_t count) const {
  if (!crypt_) return 0;
  const size_t groups = count / 8;
  for (size_t i = 0; i < groups; ++i) encipherGroup(data + 8 * i);
  return count % 8;
}

void LogCrypt::encipher(const uint8_t* data, size_t count, AutoBuffer& out, size_t& pending) const {
  const size_t at = out.Length();
  out.Write(at, data, count);
  if (!out.Ptr() || count == 0) {
    pending = 0;
    return;
  }
  pending = encipherInPlace(out.Ptr(at), count);
}

void LogCrypt::frameSyncWithKey(const uint8_t key[kKeyLen], const void* data, size_t count,
                                AutoBuffer& out, uint8_t startMagic, uint8_t endMagic) {
  // For 10 data bytes the header starts at `at`, the data at at + 73 and the end magic at at + 83;
  // the position ends at at + 84, ready for the next frame.
  const size_t at = out.Pos();
  out.AllocWrite(count + kHeaderLen + kTailLen, true);
  if (!out.Ptr()) return;
  writeHeader(out.Ptr(at), startMagic, 0, static_cast<uint32_t>(count), key);
  if (count) std::memcpy(out.Ptr(at + kHeaderLen), data, count);
  *out.Ptr(at + kHeaderLen + count) = endMagic;
  out.Seek(at + kHeaderLen + count + kTailLen);
}

void LogCrypt::frameSync(const void* data, size_t count, AutoBuffer& out, uint8_t startMagic,
                         uint8_t endMagic) const {
  frameSyncWithKey(clientPub_, data, count, out, startMagic, endMagic);
}

}  // namespace halden::hlog
