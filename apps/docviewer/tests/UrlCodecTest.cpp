/*
 * Checks the viewer's URL coding in two ways. Fixed rows pin the behaviour that is its own, such
 * as stopping at a NUL or accepting letters that are no hex digits. Seeded random inputs are then
 * compared with Python's urllib, after adjusting Python's result or limiting the inputs to where
 * the two agree.
 */
#include "apps/docviewer/office_view/UrlCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace {

using docviewer::UrlDecode;
using docviewer::UrlEncode;

std::string urlHex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Runs a Python snippet over hex-encoded inputs, one per line; answers its
// hex-encoded outputs.
std::vector<std::string> pythonMap(const std::string& body, const std::vector<std::string>& inputs) {
  std::string input;
  // Hex keeps newlines and NULs inside an input from breaking the one-input-per-line exchange.
  for (const auto& i : inputs) input += urlHex(i) + "\n";
  // The body must be indented by four spaces, read its input from b and leave bytes in r.
  const std::string script =
      "import sys, urllib.parse as u\nfor line in sys.stdin:\n    b = bytes.fromhex(line.strip())\n" + body +
      "    print(r.hex())\n";
  const auto result = vantel::testing::runProcess({"/usr/bin/python3", "-c", script}, {.input = input});
  EXPECT_EQ(result.status, 0) << result.describe();
  std::vector<std::string> out;
  std::istringstream lines(result.out);
  // An empty result still arrives as an empty line and is kept, so outputs stay in step with
  // inputs.
  for (std::string line; std::getline(lines, line);) {
    std::string bytes;
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    out.push_back(bytes);
  }
  return out;
}

TEST(UrlCodec, ThePartsOwnRows) {
  // Digits are not validated: "z" counts as 90 - 55 = 35, so "%zz" is 35 * 16 + 35 = 595, cut to
  // the byte 83, "S". A NUL ends the text, whether escaped or raw; the last row gives its length
  // so that the raw one gets in.
  const struct {
    std::string in;
    std::string out;
  } decodes[] = {
      {"a%2Fb+c", "a/b c"},
      {"abc%00def", "abc"},
      {"%zz", std::string(1, static_cast<char>(((('z' & ~0x20) - 55) * 16 + (('z' & ~0x20) - 55)) & 0xFF))},
      {"%e9", "\xe9"},
      {"%E9", "\xe9"},
      // A "%" near the end is kept, and nothing past the text is read.
      {"ab%", "ab%"},
      {"ab%4", "ab%4"},
      {"%", "%"},
      {"+%41+", " A "},
      {std::string("a\0b", 3), "a"},
  };
  for (const auto& d : decodes) EXPECT_EQ(UrlDecode(d.in), d.out) << d.in;
  EXPECT_EQ(UrlEncode("a b/c"), "a+b%2Fc");
  EXPECT_EQ(UrlEncode("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(UrlEncode("\t\n\v\f\r"), "+++++");
  // Encoding keeps a NUL that decoding would stop at, so such text does not survive a round trip.
  EXPECT_EQ(UrlEncode(std::string("\0", 1)), "%00");
}

TEST(UrlCodec, EncodeAgreesWithPythonsQuotePlusAfterTwoMappings) {
  // A fixed seed, so that a failure repeats with the same inputs.
  std::mt19937 random(20261216);
  std::vector<std::string> inputs = {"", "_.-~", "a b", "\x7f\x80\xff"};
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  inputs.push_back(all);
  for (int i = 0; i < 200; ++i) {
    std::string s(random() % 40, '\0');
    for (char& c : s) c = static_cast<char>(random() % 256);
    inputs.push_back(s);
  }
  // quote_plus leaves _.-~ alone and escapes tab, LF, VT, FF and CR, where
  // the viewer escapes the first and turns every white-space byte into "+".
  const auto expected = pythonMap(
      "    r = u.quote_plus(b, safe='')\n"
      "    for c in '_.-~': r = r.replace(c, '%%%02X' % ord(c))\n"
      "    for c in '\\t\\n\\v\\f\\r': r = r.replace('%%%02X' % ord(c), '+')\n"
      "    r = r.encode()\n",
      inputs);
  // Stops here if Python returned too few lines, as the loop below indexes both lists.
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(UrlEncode(inputs[i]), expected[i]) << urlHex(inputs[i]);
}

TEST(UrlCodec, DecodeAgreesWithPythonOnWellFormedEscapes) {
  std::mt19937 random(1216);
  std::vector<std::string> inputs = {"a%2Fb+c", "%41%42", "+++", "%c3%A9x"};
  // Holds no "%", since a stray one would form a malformed escape on which the two decoders may
  // differ.
  const char plain[] = "abcXYZ019-_.~/+ ";
  for (int i = 0; i < 300; ++i) {
    std::string s;
    const int n = static_cast<int>(random() % 30);
    for (int k = 0; k < n; ++k) {
      if (random() % 3 == 0) {
        int byte = static_cast<int>(random() % 255) + 1;  // no %00
        char escape[4];
        // Four bytes are just enough: the percent sign, two digits and the closing NUL.
        std::snprintf(escape, sizeof escape, random() % 2 ? "%%%02X" : "%%%02x", byte);
        s += escape;
      } else {
        s.push_back(plain[random() % (sizeof plain - 1)]);
      }
    }
    inputs.push_back(s);
  }
  // Plus signs become spaces before unquoting, so that "%2B+" gives "+ "; the other order would
  // lose the escaped plus.
  const auto expected = pythonMap("    r = u.unquote_to_bytes(b.replace(b'+', b' '))\n", inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(UrlDecode(inputs[i]), expected[i]) << inputs[i];
}

}  // namespace
