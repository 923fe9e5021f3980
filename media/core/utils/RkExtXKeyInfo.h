// The attributes of an HLS "#EXT-X-KEY" line, as the SAMPLE-AES parser needs
// them, and the parser of such lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum RkExtXKeyMethod : int32_t {
  RK_EXT_X_KEY_METHOD_NONE = 0,
  RK_EXT_X_KEY_METHOD_AES_128 = 1,
  RK_EXT_X_KEY_METHOD_SAMPLE_AES = 2,
  RK_EXT_X_KEY_METHOD_SAMPLE_SM4 = 3,
  RK_EXT_X_KEY_METHOD_SAMPLE_AES_CTR = 4,
};

class RkExtXKeyInfo {
 public:
  virtual ~RkExtXKeyInfo();
  // Method 0, every string and byte list empty.
  void reset();

  int32_t method = RK_EXT_X_KEY_METHOD_NONE;
  std::string uri;
  std::vector<uint8_t> keyId;
  std::vector<uint8_t> iv;
  std::string keyFormat;
  std::string keyFormatVersions;
};

// Parses one "#EXT-X-KEY" line into `info` (reset first). False when the line
// does not start with "#EXT-X-KEY" or has no "METHOD="; true otherwise, also for
// method NONE. The method must be followed by a comma ("METHOD=AES-128," ...);
// for a method other than NONE the attributes KEYID=0x.., IV=0x.., URI="..",
// KEYFORMAT=".." and KEYFORMATVERSIONS=".." are read, each independently: one
// that does not parse stays empty.
bool rkParseExtXKeyLine(const char* line, RkExtXKeyInfo* info);
