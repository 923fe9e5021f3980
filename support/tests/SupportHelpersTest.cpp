/*
 * Pins down the support helpers for file problems, hex, little-endian integers, percent escapes,
 * the home directory and the clock by comparing their answers with literal values. The codec tests
 * run both directions against fixed bytes, so a mistake shared by an encoder and its decoder still
 * shows. No test depends on another, but two touch state outside themselves: one makes a folder
 * under /tmp and removes it, the other changes HOME and puts it back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "support/FileProblem.h"
#include "support/Hex.h"
#include "support/HomeDir.h"
#include "support/LittleEndian.h"
#include "support/PercentEscape.h"

namespace {

// The reason a file cannot be read is the system's own text; a readable file
// and a URL of a protocol have none, as only the caller's code can tell why.
TEST(SupportFileProblem, TheSystemsReasonOrNothing) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and is copied
  // into dir only afterwards.
  char folder[] = "/tmp/support-file-problem-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  std::ofstream(dir + "/readable") << "x";
  EXPECT_EQ(support::localFileProblem(dir + "/readable"), "");
  EXPECT_EQ(support::localFileProblem(dir + "/missing"), std::strerror(ENOENT));
  EXPECT_EQ(support::localFileProblem(dir + "/readable/below"), std::strerror(ENOTDIR));
  EXPECT_EQ(support::localFileProblem(dir), std::strerror(EISDIR));
  EXPECT_EQ(support::localFileProblem("http://example.invalid/none.mp4"), "");
  EXPECT_EQ(support::localFileProblem("file:///no/such/file"), "");
  ::unlink((dir + "/readable").c_str());
  ::rmdir(folder);
}

TEST(SupportHex, DigitsOfEitherCaseAndNothingElse) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Paired with digits by index: digits[16] is 'A' and values[16] is 10 again.
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(support::hexDigitValue(digits[i]), values[i]) << digits[i];
  // The neighbours of the digit ranges, where an off-by-one would show: '/' and ':' around 0 to 9,
  // '@' and 'G' around A to F, '`' and 'g' around a to f. The length of 9 keeps the NUL and what
  // follows it.
  for (char c : std::string("gG/:@`\0 x", 9)) EXPECT_EQ(support::hexDigitValue(c), -1) << int(c);
  static_assert(support::hexDigitValue('e') == 14);
}

TEST(SupportHex, DecodeAndEncodeBytes) {
  EXPECT_EQ(support::decodeHex("00ff7Fa0"), std::string("\x00\xff\x7f\xa0", 4));
  EXPECT_EQ(support::decodeHex(""), std::string());
  EXPECT_EQ(support::decodeHex("abc"), std::nullopt);  // odd length
  EXPECT_EQ(support::decodeHex("0g"), std::nullopt);
  EXPECT_EQ(support::encodeHexLower(std::string("\x00\xff\x7f\xa0", 4)), "00ff7fa0");
  const uint8_t bytes[] = {0x00, 0xff, 0x7f, 0xa0, 0x09};
  EXPECT_EQ(support::encodeHexLower(bytes, sizeof bytes), "00ff7fa009");
  EXPECT_EQ(support::encodeHexLower(bytes, 0), "");
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  EXPECT_EQ(support::decodeHex(support::encodeHexLower(every)), every);
}

TEST(SupportLittleEndian, StoresLowByteFirstAndReadsBack) {
  unsigned char b[8] = {};
  support::storeLe16(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(support::loadLe16(b), 0x1234);
  support::storeLe32(b, 0xA1B2C3D4u);
  EXPECT_EQ(b[0], 0xD4);
  EXPECT_EQ(b[3], 0xA1);
  EXPECT_EQ(support::loadLe32(b), 0xA1B2C3D4u);
  support::storeLe64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(support::loadLe64(b), 0x0102030405060708ull);
}

TEST(SupportPercentEscape, EscapesChosenBytesAndReverses) {
  std::string out;
  support::appendPercentEscaped(out, std::string_view("a=b%\n\x7f", 6),
                                [](unsigned char b) { return b < 0x20 || b == 0x7F || b == '%' || b == '='; });
  EXPECT_EQ(out, "a%3Db%25%0A%7F");
  EXPECT_EQ(support::percentUnescape(out), std::string("a=b%\n\x7f"));
  EXPECT_EQ(support::percentUnescape("%2f%2F"), "//");
  EXPECT_EQ(support::percentUnescape("%2"), std::nullopt);
  EXPECT_EQ(support::percentUnescape("%zz"), std::nullopt);
}

TEST(SupportHomeDir, AbsoluteHomeWinsElseThePasswordEntry) {
  // setenv may invalidate the pointer getenv gave, so the value is copied first; old serves later
  // only to tell an unset HOME from an empty one.
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", "/some/where", 1);
  EXPECT_EQ(support::homeDirectory(), "/some/where");
  setenv("HOME", "relative", 1);
  const std::string fallback = support::homeDirectory();
  // The password entry differs between machines, so just the shape is checked: the relative value
  // must not come through.
  EXPECT_TRUE(fallback.empty() || fallback[0] == '/') << fallback;
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace

#include <condition_variable>
#include <mutex>

#include "support/Clock.h"

namespace {

TEST(SupportClock, SteadyClockMovesForwardAndAPassedDeadlineReturnsAtOnce) {
  support::Clock& clock = support::steadyClock();
  const int64_t a = clock.nowUs();
  std::mutex mutex;
  std::condition_variable cond;
  std::unique_lock<std::mutex> lock(mutex);
  // Nothing notifies cond, so the answer must come from the deadline, already reached at a and a
  // second further back in the next call.
  EXPECT_TRUE(clock.waitUntil(cond, lock, a));
  EXPECT_TRUE(clock.waitUntil(cond, lock, a - 1000000));
  EXPECT_GE(clock.nowUs(), a);
  EXPECT_EQ(&support::steadyClock(), &clock);
}

}  // namespace
