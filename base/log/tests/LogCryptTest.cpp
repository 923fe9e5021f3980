/*
 * Checks key agreement, enciphering and the frame header of LogCrypt. The test plays the server:
 * it makes a key pair, gives LogCrypt the public half, and uses the private half with the public
 * key LogCrypt publishes to recover the text. Header tests look at the bytes directly, at fixed
 * offsets: magic 0, sequence 1, hours 3 and 4, payload length 5, public key 9, and payload from
 * 73. The sequence counter is static, so tests that expect certain numbers set it first.
 */
#include "base/log/LogCrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/log/AutoBuffer.h"
#include "base/log/testing/LogTestSupport.h"

using halden::hlog::LogCrypt;

namespace {

class BaseLogCryptTest : public ::testing::Test {
 protected:
  void SetUp() override { server_ = logtest::makeServerKey(); }
  void TearDown() override { logtest::freeServerKey(server_); }
  logtest::ServerKey server_;
};

int currentHour() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_hour;
}

bool allZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

TEST_F(BaseLogCryptTest, OnlyA128CharacterHexKeyOfThecurveTurnsEncryptionOn) {
  std::string notHex = server_.publicHex;
  // The length stays 128, so the refusal can come only from the one bad digit.
  notHex[17] = 'g';
  std::string offCurve(128, '0');
  // This is X = 0 and Y = 1. The curve is y² = x³ + 7, and 1 is not 7, so the digits are
  // well-formed but name no point.
  offCurve[127] = '1';
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"127 characters", server_.publicHex.substr(0, 127)},
      {"129 characters", server_.publicHex + "0"},
      {"one non-hex character", notHex},
      {"not a point of the curve", offCurve},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    LogCrypt crypt(c.text.c_str());
    EXPECT_FALSE(crypt.IsCrypt()) << c.name;
    // Without encryption the public key stays all zero, and that is what goes into the header.
    EXPECT_TRUE(allZero(crypt.clientPublicKey(), 64)) << c.name;
  }
  EXPECT_FALSE(LogCrypt(nullptr).IsCrypt());

  std::string upper = server_.publicHex;
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  LogCrypt crypt(upper.c_str());
  EXPECT_TRUE(crypt.IsCrypt());
  EXPECT_FALSE(allZero(crypt.clientPublicKey(), 64));
}

TEST_F(BaseLogCryptTest, EnciphersCompleteGroupsWithTheAgreedKeyAndLeavesTheRestPlain) {
  LogCrypt crypt(server_.publicHex.c_str());
  ASSERT_TRUE(crypt.IsCrypt());
  const std::string plain = "0123456789abcde";  // 15 bytes: one group and 7 plain

  AutoBuffer out7(128);
  // A value the call cannot produce for 7 bytes, so the check below proves that `pending` was
  // written.
  size_t pending = 99;
  crypt.encipher(reinterpret_cast<const uint8_t*>(plain.data()), 7, out7, pending);
  EXPECT_EQ(pending, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out7.Ptr()), out7.Length()), plain.substr(0, 7));

  AutoBuffer out15(128);
  // The same object starts anew at the first byte: 15 = 8 + 7, so one group is enciphered and the
  // count of waiting bytes is 7 again.
  crypt.encipher(reinterpret_cast<const uint8_t*>(plain.data()), 15, out15, pending);
  EXPECT_EQ(pending, 7u);
  std::vector<uint8_t> bytes(out15.Ptr(), out15.Ptr() + out15.Length());
  EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 8), plain.substr(0, 8));
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.end()), plain.substr(8));

  // The holder of the server private key recovers the text from the public
  // key the writer puts into its headers.
  uint32_t k[4];
  ASSERT_TRUE(logtest::cipherKey(server_, std::vector<uint8_t>(crypt.clientPublicKey(), crypt.clientPublicKey() + 64), k));
  logtest::teaDecipher(bytes, k);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
}

TEST_F(BaseLogCryptTest, TwoWritersWithOneServerKeyUseTheirOwnKeyPairs) {
  LogCrypt a(server_.publicHex.c_str());
  LogCrypt b(server_.publicHex.c_str());
  // Each object makes its own key pair, so equal text under the same server key still gives
  // different bytes.
  EXPECT_NE(std::memcmp(a.clientPublicKey(), b.clientPublicKey(), 64), 0);
  uint8_t x[8] = {'s', 'a', 'm', 'e', 't', 'e', 'x', 't'};
  uint8_t y[8];
  std::memcpy(y, x, 8);
  a.encipherInPlace(x, 8);
  b.encipherInPlace(y, 8);
  EXPECT_NE(std::memcmp(x, y, 8), 0);
}

TEST_F(BaseLogCryptTest, WithoutAKeyTheTextStaysAsItIs) {
  LogCrypt crypt("");
  // 15 characters and the final zero make 16 bytes, two complete groups. The text is therefore not
  // left plain merely for want of a full group.
  uint8_t data[16] = "plain text 1234";
  EXPECT_EQ(crypt.encipherInPlace(data, 16), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "plain text 1234");
}

TEST_F(BaseLogCryptTest, HeaderLayout) {
  LogCrypt crypt(server_.publicHex.c_str());
  LogCrypt::setLastSequenceForTesting(41);
  uint8_t area[100];
  // The fill value makes a byte that setHeader skips or writes too far visible.
  std::memset(area, 0xEE, sizeof area);
  crypt.setHeader(area, true, 0x0C);
  EXPECT_EQ(area[0], 0x0C);
  EXPECT_EQ(area[1] | area[2] << 8, 42);
  EXPECT_EQ(crypt.sequence(), 42);
  const int hour = currentHour();
  // The hour may change between setHeader and currentHour, so the previous one is accepted too.
  // Adding 23 modulo 24 steps back by one: 0 becomes 23.
  EXPECT_TRUE(area[3] == hour || area[3] == (hour + 23) % 24);
  EXPECT_EQ(area[4], area[3]);
  EXPECT_EQ(LogCrypt::payloadLength(area, sizeof area), 0u);
  EXPECT_EQ(std::memcmp(area + 9, crypt.clientPublicKey(), 64), 0);
  EXPECT_EQ(area[73], 0xEE);  // nothing past the header

  // 300 + 5 = 305 no longer fits into one byte: it is stored as 0x31, 0x01, 0, 0, so the carry
  // into the second byte is covered.
  LogCrypt::addToPayloadLength(area, 300);
  LogCrypt::addToPayloadLength(area, 5);
  EXPECT_EQ(area[5] | area[6] << 8 | area[7] << 16 | area[8] << 24, 305);
  EXPECT_EQ(LogCrypt::payloadLength(area, 73), 305u);
  EXPECT_EQ(LogCrypt::payloadLength(area, 72), 0u);  // too short to hold a header

  // The second argument decides about the number: true takes the next one from the counter, false
  // writes 0.
  crypt.setHeader(area, false, 0x0B);
  EXPECT_EQ(area[1] | area[2] << 8, 0);

  // 0x05 is just below the lowest magic, 0x06, so the area counts as holding no block.
  uint8_t notABlock[80] = {0x05};
  EXPECT_EQ(LogCrypt::payloadLength(notABlock, sizeof notABlock), 0u);
  LogCrypt::addToPayloadLength(notABlock, 7);  // no header: the length is set, not added
  EXPECT_EQ(notABlock[5], 7);
  uint32_t len = 0;
  EXPECT_FALSE(crypt.takeOver(notABlock, sizeof notABlock, len));
}

TEST_F(BaseLogCryptTest, SequenceRunsFrom1To65535AndWrapsTo1) {
  // 0 is skipped at the wrap because it marks synchronous frames.
  LogCrypt::setLastSequenceForTesting(65534);
  EXPECT_EQ(LogCrypt::nextSequence(), 65535);
  EXPECT_EQ(LogCrypt::nextSequence(), 1);
  EXPECT_EQ(LogCrypt::nextSequence(), 2);
}

TEST_F(BaseLogCryptTest, SynchronousFrameCarriesTheTextUnchanged) {
  LogCrypt crypt(server_.publicHex.c_str());
  AutoBuffer out(128);
  // Bytes already in `out` must survive, so the frame is expected to start at offset 2.
  out.Write("xy", 2);
  crypt.frameSync("hello", 5, out, 0x0A);
  ASSERT_EQ(out.Length(), 2u + 73 + 5 + 1);
  const uint8_t* f = out.Ptr(2);
  EXPECT_EQ(f[0], 0x0A);
  EXPECT_EQ(f[1] | f[2] << 8, 0);
  EXPECT_EQ(f[3], f[4]);
  EXPECT_EQ(f[5], 5);
  EXPECT_EQ(std::memcmp(f + 9, crypt.clientPublicKey(), 64), 0);
  // The text is readable although a key is set; the header carries the public key all the same.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f + 73), 5), "hello");
  // The end byte follows the payload directly, at 73 + 5.
  EXPECT_EQ(f[78], 0x00);
}
