/*
 * Checks the add-on's text conversions and folder helpers. Fixed rows pin the exact results for
 * malformed, cut and NUL-holding input, where the lenient rules differ from a strict codec. Random
 * well-formed text is then compared with Python's codec in both directions. The folder tests work
 * in a temporary directory, and their steps depend on one another.
 */
#include "addons/docviewer/utils/TextUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "addons/docviewer/utils/FileUtils.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using pagrins::ToWide;
using pagrins::Utf16ToUtf8;
using pagrins::Utf8ToUtf16;

std::u16string wide(std::initializer_list<char16_t> units) { return std::u16string(units); }

// In the row 80 41, the lead 0x80 has bit 0x20 clear and so counts as a two-byte lead: (0 << 6) |
// (0x41 & 0x3F) gives 1. The five-byte and six-byte rows end in the same pair because only ten
// bits of the high half are kept.
TEST(TextUtils, DecoderRows) {
  const struct {
    // A std::string keeps its length, so the row with an embedded NUL reaches the decoder whole.
    std::string bytes;
    std::u16string units;
  } rows[] = {
      {"\xC3\xA9", wide({0x00E9})},
      {"\xF0\x9F\x98\x80", wide({0xD83D, 0xDE00})},
      {"\x80\x41", wide({0x0001})},  // the stray byte swallows the letter
      {std::string("a\0b", 3), wide({0x0061})},
      {"\xFD\x80\x80\x80\x80\x80\x41", wide({0xDBC0, 0xDC00, 0x0041})},
      {"\xF8\x88\x80\x80\x80", wide({0xDBC0, 0xDC00})},  // five bytes: 0x200000
      {"", wide({})},
      // Cut by the end: the missing bytes count as zero bits, nothing is read past.
      {"\xE2\x82", wide({0x2080})},
      {"\xF0", wide({})},
      {"A\xC3", wide({0x0041, 0x00C0})},
  };
  for (const auto& r : rows) EXPECT_EQ(Utf8ToUtf16(r.bytes.data(), r.bytes.size()), r.units) << r.bytes;
  // Exactly the given bytes: a cut sequence at the end of a heap block.
  auto* exact = new char[1]{'\xE2'};
  // The block has no terminator, so a read of a second byte would leave the allocation. The
  // missing bytes count as zero: 0x2 << 12 is 0x2000.
  EXPECT_EQ(Utf8ToUtf16(exact, 1), wide({0x2000}));
  delete[] exact;
}

// A final D800 has no partner and is written as three bytes. DC00 followed by 0041 is paired
// regardless of order: 0x41 + 0x10000 is 0x10041, or F0 90 81 81.
TEST(TextUtils, EncoderRows) {
  const struct {
    std::u16string units;
    bool bom;
    std::string bytes;
  } rows[] = {
      {wide({0xD83D, 0xDE00}), false, "\xF0\x9F\x98\x80"},
      {wide({0xD800}), false, "\xED\xA0\x80"},
      {wide({0xDC00, 0x0041}), false, "\xF0\x90\x81\x81"},
      {wide({}), true, "\xEF\xBB\xBF"},
      {wide({0x0041, 0x0000, 0x0042}), false, "A"},
      {wide({0x07FF, 0x0800}), true, "\xEF\xBB\xBF\xDF\xBF\xE0\xA0\x80"},
  };
  for (const auto& r : rows) {
    const std::string got = Utf16ToUtf8(r.units.data(), r.units.size(), r.bom);
    EXPECT_EQ(got, r.bytes);
    EXPECT_EQ(got.size(), r.bytes.size());
  }
}

// Random well-formed text both ways against Python's utf-16-le codec.
TEST(TextUtils, WellFormedTextAgreesWithPythonsCodec) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(2026);
  std::vector<std::u16string> texts;
  for (int i = 0; i < 300; ++i) {
    std::u16string t;
    const int n = 1 + static_cast<int>(random() % 20);
    for (int k = 0; k < n; ++k) {
      uint32_t cp;
      // The four bands match the UTF-8 lengths of one to four bytes. Zero is left out because it
      // would end the text, and surrogate values are drawn again because a strict codec rejects
      // them.
      do {
        const int band = static_cast<int>(random() % 4);
        cp = band == 0   ? 1 + random() % 0x7F
             : band == 1 ? 0x80 + random() % 0x780
             : band == 2 ? 0x800 + random() % 0xF800
                         : 0x10000 + random() % 0x100000;
      } while (cp >= 0xD800 && cp <= 0xDFFF);
      if (cp < 0x10000) {
        t.push_back(static_cast<char16_t>(cp));
      } else {
        t.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
        t.push_back(static_cast<char16_t>(0xDC00 | ((cp - 0x10000) & 0x3FF)));
      }
    }
    texts.push_back(t);
  }
  std::string input;
  for (const auto& t : texts) {
    for (char16_t u : t) {
      char hex[8];
      // Low byte first, as utf-16-le expects. Hex also keeps a newline inside a text from
      // splitting its input line.
      std::snprintf(hex, sizeof hex, "%02x%02x", u & 0xFF, u >> 8);
      input += hex;
    }
    input += "\n";
  }
  const auto r =
      vantel::testing::runProcess({"/usr/bin/python3", "-c",
                                   "import sys\nfor l in sys.stdin:\n    "
                                   "print(bytes.fromhex(l.strip()).decode('utf-16-le').encode('utf-8').hex())"},
                                  {.input = input});
  ASSERT_EQ(r.status, 0) << r.describe();
  std::istringstream lines(r.out);
  // Python answers with one line per text in the same order, so a missing line stops the test.
  for (const auto& t : texts) {
    std::string hex;
    ASSERT_TRUE(std::getline(lines, hex));
    std::string utf8;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      utf8.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(Utf16ToUtf8(t.data(), t.size(), false), utf8);
    EXPECT_EQ(ToWide(utf8), t);
  }
}

TEST(FileUtils, FoldersAreMadeOneLevelOnly) {
  vantel::testing::TempDir dir;
  EXPECT_TRUE(pagrins::IsDirectory(dir.path()));
  // Fails because the parent "a" doesn't exist yet; the same call succeeds below once it does.
  EXPECT_FALSE(pagrins::EnsureDirectory(dir.file("a/b")));
  EXPECT_FALSE(pagrins::IsDirectory(dir.file("a")));
  EXPECT_TRUE(pagrins::EnsureDirectory(dir.file("a")));
  EXPECT_TRUE(pagrins::EnsureDirectory(dir.file("a")));
  EXPECT_TRUE(pagrins::EnsureDirectory(dir.file("a/b")));
  // Cut at the NUL, this path would name the existing temporary folder, so false shows that the
  // whole string was examined.
  EXPECT_FALSE(pagrins::IsDirectory(dir.path() + std::string("\0x", 2)));
  EXPECT_FALSE(pagrins::IsDirectory(""));
}

}  // namespace

namespace {

// C3 announces two bytes and F0 four, so the last two texts are one byte short.
TEST(TextUtils, WholeTexts) {
  EXPECT_TRUE(pagrins::IsWholeText(""));
  EXPECT_TRUE(pagrins::IsWholeText("/tmp/caf\xC3\xA9"));
  EXPECT_FALSE(pagrins::IsWholeText(std::string("/tmp/a\0b", 8)));
  EXPECT_FALSE(pagrins::IsWholeText("/tmp/caf\xC3"));
  EXPECT_FALSE(pagrins::IsWholeText("\xF0\x9F\x98"));
}

}  // namespace
