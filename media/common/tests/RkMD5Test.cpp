/*
 * Checks RkMD5's digest and hex functions against fixed digests, the md5sum tool and each other.
 * hexOf and md5Hex are the shared path: data goes through EncryptMD5 into 16 raw bytes, then
 * through AsciiToHex into 32 upper-case digits for comparison. Random inputs come from fixed
 * seeds, so a failure repeats with the same bytes.
 */
#include "media/common/RkMD5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

std::string hexOf(const char digest[16]) {
  RkMD5 md5;
  // The zeroed 33rd char ends the string, as AsciiToHex writes 32 digits and no terminator.
  char text[33] = {};
  EXPECT_EQ(md5.AsciiToHex(digest, 16, text), 32);
  return text;
}

std::string md5Hex(const std::string& data) {
  RkMD5 md5;
  char digest[16];
  md5.EncryptMD5(data.data(), digest, static_cast<unsigned>(data.size()));
  return hexOf(digest);
}

TEST(RkCommonMD5, Rfc1321TestSuite) {
  // The 62-byte input leaves no room in its 64-byte block for the padding byte and the 8-byte
  // length, so the padding spills into a second block; the 80-digit input fills more than one
  // block by itself.
  const std::pair<std::string, std::string> suite[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [input, digest] : suite) EXPECT_EQ(md5Hex(input), digest) << input;
}

TEST(RkCommonMD5, IncrementalUpdatesEqualOneShot) {
  std::mt19937 random(99);
  std::string data(10000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const std::string oneShot = md5Hex(data);
  // Updates stop short of a 64-byte block, end on its edge or run past it. 10000 is 156 * 64 + 16,
  // so MD5Final finds 16 pending bytes at every chunk size.
  for (size_t chunk : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 4096u}) {
    RkMD5 md5;
    MD5_CTX_EX context;
    md5.MD5Init(&context);
    for (size_t at = 0; at < data.size(); at += chunk) {
      const size_t n = std::min(chunk, data.size() - at);
      md5.MD5Update(&context, reinterpret_cast<const uint8_t*>(data.data() + at), static_cast<unsigned>(n));
    }
    char digest[16];
    md5.MD5Final(reinterpret_cast<uint8_t*>(digest), &context);
    EXPECT_EQ(hexOf(digest), oneShot) << chunk;
    // The context is wiped after the final step.
    const MD5_CTX_EX zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof zero), 0);
  }
}

// md5sum is the reference for a generated file.
TEST(RkCommonMD5, AgreesWithMd5sumOnAFile) {
  std::mt19937 random(4242);
  // The shift binds before the |, giving 1048576 + 17 = 1048593 bytes, which is not a multiple of
  // the block size.
  std::string data(1 << 20 | 17, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const vantel::testing::TempDir dir;
  const std::string path = dir.file("rkcommon_md5.bin");
  {
    // The inner scope closes the stream, so the data is flushed before md5sum opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  const vantel::testing::ProcessResult md5sum = vantel::testing::runProcess({"md5sum", path});
  EXPECT_EQ(md5sum.status, 0) << md5sum.err;
  ASSERT_GE(md5sum.out.size(), 32u) << md5sum.err;
  std::string expected = md5sum.out.substr(0, 32);
  // md5sum prints lower case, AsciiToHex upper. The unsigned char cast keeps toupper's argument in
  // its valid range.
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(md5Hex(data), expected);
}

TEST(RkCommonMD5, UpperCaseHexRoundTrip) {
  RkMD5 md5;
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  std::string hex(512, '?');
  hex.push_back('#');  // no terminator is written
  EXPECT_EQ(md5.AsciiToHex(bytes.data(), 256, hex.data()), 512);
  EXPECT_EQ(hex.back(), '#');
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  // Two digits a byte: offset 500 is byte 250, or FA.
  EXPECT_EQ(hex.substr(500, 12), "FAFBFCFDFEFF");
  std::string back(256, '\0');
  EXPECT_EQ(md5.HexToAscii(hex.data(), 512, back.data()), 256);
  EXPECT_EQ(back, bytes);
}

TEST(RkCommonMD5, HexToAsciiEdges) {
  RkMD5 md5;
  struct Case {
    std::string hex;
    int result;
    std::vector<uint8_t> bytes;  // what was written
  } cases[] = {
      {"0A1", 2, {0x0A, 0x10}},           // odd length: a '0' follows
      {"0a", -1, {}},                     // lower case is not in the alphabet
      {"0A0BZZ0C", -1, {0x0A, 0x0B}},     // bytes before the bad pair stay
      {"", 0, {}},
      {"FF", 1, {0xFF}},
      {"G0", -1, {}},
  };
  for (const auto& c : cases) {
    // The 0xEE fill marks untouched bytes: the one after the expected output must still hold it,
    // so 0A0BZZ0C has to leave the third byte alone.
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_EQ(md5.HexToAscii(c.hex.data(), static_cast<int>(c.hex.size()), reinterpret_cast<char*>(out.data())),
              c.result)
        << c.hex;
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << c.hex;
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.hex;
  }
  char out[4];
  // Null input and a negative length are refused with -1, while a length of 0 above is a valid
  // empty conversion.
  EXPECT_EQ(md5.HexToAscii(nullptr, 2, out), -1);
  EXPECT_EQ(md5.HexToAscii("00", -1, out), -1);
  EXPECT_EQ(RkMD5::PADDING[0], 0x80);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(RkMD5::PADDING[i], 0);
}

}  // namespace
