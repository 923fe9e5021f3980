// Test-side reading of log files, written apart from the writer: frame
// parsing, ECDH and TEA deciphering straight from OpenSSL, decompression
// straight from zlib and Zstandard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace logtest {

struct Frame {
  size_t offset = 0;
  uint8_t magic = 0;
  uint16_t seq = 0;
  uint8_t beginHour = 0;
  uint8_t endHour = 0;
  std::vector<uint8_t> key;      // 64 bytes
  std::vector<uint8_t> payload;  // as stored
};

// Splits a log file into frames; false when bytes are left that are no frame.
bool parseFrames(const std::vector<uint8_t>& data, std::vector<Frame>& frames);

std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);

// A server key pair made with OpenSSL: the 128-hex public key text and the
// private key (opaque, freed with freeServerKey).
struct ServerKey {
  std::string publicHex;
  void* pkey = nullptr;
};
ServerKey makeServerKey();
void freeServerKey(ServerKey& key);

// The 16-byte cipher key of a block: ECDH of the server private key with the
// block's public key, first 16 bytes of X, as four little-endian words.
bool cipherKey(const ServerKey& server, const std::vector<uint8_t>& clientKey, uint32_t k[4]);
// Deciphers the complete 8-byte groups.
void teaDecipher(std::vector<uint8_t>& data, const uint32_t k[4]);

std::string inflateRaw(const std::vector<uint8_t>& payload);
std::string zstdDecompressOpen(const std::vector<uint8_t>& payload);

// Decodes one frame to its text (sync: as stored; async: deciphered and
// decompressed). Empty server key: no deciphering.
std::string decodeFrame(const Frame& f, const ServerKey* server);

}  // namespace logtest
