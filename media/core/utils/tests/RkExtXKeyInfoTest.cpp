#include "media/core/utils/RkExtXKeyInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyCase {
  const char* line;
  bool ok;
  int method;
  std::string uri;
  std::vector<uint8_t> keyId;
  std::vector<uint8_t> iv;
  std::string keyFormat;
  std::string keyFormatVersions;
};

std::vector<uint8_t> hexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(RkCoreExtXKey, ParsesKeyLinesAsPlaylistsWriteThem) {
  const std::string iv32 = "9c7db8778570d05c3177c349fd9236aa";
  const std::string line6 = "#EXT-X-KEY:METHOD=AES-128,URI=\"https://priv.example.com/key.php?r=52\",IV=0x" + iv32;
  const KeyCase cases[] = {
      // Attribute order and case of the hex digits as in the original edge case.
      {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"key.bin\",KEYFORMAT=\"identity\",IV=0x0A0b,KEYFORMATVERSIONS=\"1\"", true,
       2, "key.bin", {}, {0x0A, 0x0B}, "identity", "1"},
      // Streaming key delivery: the IV is not given, the key id comes from the URI.
      {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://f1c3f0d2-6a04-4c5e-9b1c-8a8f8b3e5f7a\",KEYFORMAT=\"com.apple."
       "streamingkeydelivery\",KEYFORMATVERSIONS=\"1\"",
       true, 2, "skd://f1c3f0d2-6a04-4c5e-9b1c-8a8f8b3e5f7a", {}, {}, "com.apple.streamingkeydelivery", "1"},
      // Common-encryption style key line with a key id and an IV in the middle.
      {"#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,KEYID=0X00112233445566778899AABBCCDDEEFF,IV=0x000102030405060708090A0B0C0D0E0F,"
       "URI=\"data:text/plain;base64,AAAA\",KEYFORMAT=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\"",
       true, 4, "data:text/plain;base64,AAAA", hexBytes("00112233445566778899AABBCCDDEEFF"),
       hexBytes("000102030405060708090A0B0C0D0E0F"), "urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed", ""},
      {"#EXT-X-KEY:METHOD=SAMPLE-SM4,URI=\"https://k.example.com/sm4\",IV=0x0102", true, 3,
       "https://k.example.com/sm4", {}, {0x01, 0x02}, "", ""},
      // AES-128 with the IV as the last attribute of the line: the common case.
      {line6.c_str(), true, 1, "https://priv.example.com/key.php?r=52", {}, hexBytes(iv32), "", ""},
      // ... and with the line end still attached.
      {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xABCD\r\n", true, 1, "k", {}, {0xAB, 0xCD}, "", ""},
      // Blanks inside the hex value are skipped; an unpaired last digit is dropped.
      {"#EXT-X-KEY:METHOD=AES-128,IV=0x0A 0B\t0C 1,URI=\"u\"", true, 1, "u", {}, {0x0A, 0x0B, 0x0C}, "", ""},
      // The first non-hex character ends the value.
      {"#EXT-X-KEY:METHOD=AES-128,IV=0x0A0Bzz0C,URI=\"u\"", true, 1, "u", {}, {0x0A, 0x0B}, "", ""},
      // Values that do not parse stay empty: no 0x prefix, no closing quote.
      {"#EXT-X-KEY:METHOD=AES-128,IV=0A0B,URI=\"unterminated", true, 1, "", {}, {}, "", ""},
      // Method NONE, and a method not followed by a comma, read no attributes.
      {"#EXT-X-KEY:METHOD=NONE", true, 0, "", {}, {}, "", ""},
      {"#EXT-X-KEY:METHOD=NONE,URI=\"ignored\"", true, 0, "", {}, {}, "", ""},
      {"#EXT-X-KEY:URI=\"k\",METHOD=AES-128", true, 0, "", {}, {}, "", ""},
      {"#EXT-X-KEY:METHOD=AES-256,URI=\"k\"", true, 0, "", {}, {}, "", ""},
      // Not a key line.
      {"#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",URI=\"a.m3u8\"", false, 0, "", {}, {}, "", ""},
      {"#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"k\"", false, 0, "", {}, {}, "", ""},
      {" #EXT-X-KEY:METHOD=AES-128,URI=\"k\"", false, 0, "", {}, {}, "", ""},
      {"#EXT-X-KEY:URI=\"k\"", false, 0, "", {}, {}, "", ""},
      {"", false, 0, "", {}, {}, "", ""},
  };
  for (const auto& c : cases) {
    RkExtXKeyInfo info;
    info.uri = "stale";  // every parse starts from a reset record
    info.iv = {9};
    EXPECT_EQ(rkParseExtXKeyLine(c.line, &info), c.ok) << c.line;
    EXPECT_EQ(info.method, c.method) << c.line;
    EXPECT_EQ(info.uri, c.uri) << c.line;
    EXPECT_EQ(info.keyId, c.keyId) << c.line;
    EXPECT_EQ(info.iv, c.iv) << c.line;
    EXPECT_EQ(info.keyFormat, c.keyFormat) << c.line;
    EXPECT_EQ(info.keyFormatVersions, c.keyFormatVersions) << c.line;
  }
}

TEST(RkCoreExtXKey, NullArgumentsAreRefused) {
  RkExtXKeyInfo info;
  info.method = 3;
  EXPECT_FALSE(rkParseExtXKeyLine(nullptr, &info));
  EXPECT_EQ(info.method, 0);
  EXPECT_FALSE(rkParseExtXKeyLine("#EXT-X-KEY:METHOD=AES-128,", nullptr));
}

}  // namespace
