// Encryption of the log blocks and the fixed block header.
//
// Key agreement is ECDH on secp256k1: each LogCrypt makes a fresh key pair,
// agrees a secret with the server public key it is given, and keeps the
// first 16 bytes of the shared X coordinate as the cipher key. Its own public
// key goes into every block header, so the holder of the server private key
// can recover the cipher key of each block. Payloads are enciphered in
// independent 8-byte groups with a 16-round TEA.
//
// Block header (little-endian): start magic (1), sequence (2), begin hour (1),
// end hour (1), payload length (4), client public key X||Y (64); payload; end
// magic 0x00.
#pragma once

#include <cstddef>
#include <cstdint>

class AutoBuffer;

namespace halden::hlog {

class LogCrypt {
 public:
  static constexpr size_t kHeaderLen = 73;
  static constexpr size_t kTailLen = 1;
  static constexpr size_t kKeyLen = 64;
  static constexpr uint8_t kMagicEnd = 0x00;

  // An empty, null or malformed key text (anything but 128 hexadecimal
  // characters naming a point of the curve) turns encryption off.
  explicit LogCrypt(const char* pubKeyText);
  virtual ~LogCrypt();
  LogCrypt(const LogCrypt&) = delete;
  LogCrypt& operator=(const LogCrypt&) = delete;

  bool IsCrypt() const { return crypt_; }
  static size_t headerLen() { return kHeaderLen; }
  static size_t tailLen() { return kTailLen; }
  static bool isValidStartMagic(uint8_t b) { return b >= 0x06 && b <= 0x0D; }

  // Writes a header into `area`: the magic, the sequence (the next value of
  // the process-wide counter with `useSeq`, else 0), the local hour twice,
  // length 0 and the client public key.
  void setHeader(uint8_t* area, bool useSeq, uint8_t startMagic);
  static void setTail(uint8_t* p, uint8_t endMagic) { *p = endMagic; }
  static void updateEndHour(uint8_t* area);
  // The stored payload length; 0 when no valid header is there.
  static uint32_t payloadLength(const uint8_t* area, size_t areaLen);
  static void addToPayloadLength(uint8_t* area, uint32_t count);
  static void setPayloadLength(uint8_t* area, uint32_t len);
  // Takes over a header found in `area`: its payload length goes out and its
  // sequence is noted. False when no valid header is there.
  bool takeOver(const uint8_t* area, size_t areaLen, uint32_t& payloadLen);

  // Enciphers the complete 8-byte groups of `data` in place; returns the
  // count of trailing plain bytes (0 when encryption is off).
  size_t encipherInPlace(uint8_t* data, size_t count) const;
  // The same into `out` (appended); `pending` gets the trailing plain count.
  void encipher(const uint8_t* data, size_t count, AutoBuffer& out, size_t& pending) const;

  // Appends a synchronous frame: header with sequence 0 and `count`, the data
  // unchanged, the end magic.
  void frameSync(const void* data, size_t count, AutoBuffer& out, uint8_t startMagic,
                 uint8_t endMagic = kMagicEnd) const;
  static void frameSyncWithKey(const uint8_t key[kKeyLen], const void* data, size_t count,
                               AutoBuffer& out, uint8_t startMagic, uint8_t endMagic = kMagicEnd);

  uint16_t sequence() const { return seq_; }
  const uint8_t* clientPublicKey() const { return clientPub_; }

  // The process-wide counter of block sequences: 1 to 65,535, then 1 again.
  static uint16_t nextSequence();
  // Sets the last value handed out, so that a test can reach the wrap.
  static void setLastSequenceForTesting(uint16_t last);

 private:
  void encipherGroup(uint8_t* group) const;

  uint16_t seq_ = 0;
  uint32_t key_[4] = {0, 0, 0, 0};
  uint8_t clientPub_[kKeyLen] = {};
  bool crypt_ = false;
};

}  // namespace halden::hlog
