#include "base/rpc/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace {

std::string enc(const std::string& s) {
  return rpc::base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(Base64Test, EncodesTheStandardVectors) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the last two alphabet characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enc(c.in), c.out) << c.in;
    EXPECT_EQ(rpc::base64_decode(c.out), c.in) << c.out;
  }
}

TEST(Base64Test, AgreesWithOpenSslOnRandomBytes) {
  std::mt19937 rng(7);
  for (size_t len = 0; len < 200; ++len) {
    std::string bytes(len, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    std::vector<unsigned char> ref(4 * ((len + 2) / 3) + 1);
    int n = EVP_EncodeBlock(ref.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(len));
    const std::string text = enc(bytes);
    EXPECT_EQ(text, std::string(reinterpret_cast<char*>(ref.data()), static_cast<size_t>(n))) << len;
    EXPECT_EQ(rpc::base64_decode(text), bytes) << len;
  }
}

// Python's codec encodes the same random blobs: every length to 64, where the
// group and tail paths meet, and a few large ones, whose bulk goes the fast
// way. Our decoder must read its texts back to the bytes.
TEST(Base64Test, AgreesWithPythonOnEveryShortLengthAndLargeBlobs) {
  std::mt19937 rng(11);
  std::vector<std::string> blobs;
  for (size_t len = 0; len <= 64; ++len) blobs.emplace_back(len, '\0');
  for (size_t len : {100 * 1024 + 1, 1024 * 1024 + 2, 3 * 1024 * 1024}) blobs.emplace_back(len, '\0');
  std::string input;
  for (auto& b : blobs) {
    for (auto& c : b) c = static_cast<char>(rng());
    const auto n = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) input += static_cast<char>(n >> (8 * i));
    input += b;
  }
  const char* script =
      "import base64, struct, sys\n"
      "data = sys.stdin.buffer.read()\n"
      "i = 0\n"
      "while i < len(data):\n"
      "    n, = struct.unpack_from('<I', data, i)\n"
      "    sys.stdout.write(base64.b64encode(data[i + 4:i + 4 + n]).decode() + '\\n')\n"
      "    i += 4 + n\n";
  const auto r = vantel::testing::runProcess({"/usr/bin/python3", "-c", script}, {.input = input});
  ASSERT_EQ(r.status, 0) << r.describe();
  std::istringstream lines(r.out);
  for (const auto& b : blobs) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected)) << b.size();
    EXPECT_EQ(enc(b), expected) << "length " << b.size();
    EXPECT_EQ(rpc::base64_decode(expected), b) << "length " << b.size();
  }
}

// A stranger anywhere in a long text ends it there, whether it falls inside
// a whole group or in the tail.
TEST(Base64Test, AStrangerAtAnyPlaceEndsALongText) {
  std::string bytes(60, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  const std::string text = enc(bytes);  // 80 characters, no padding
  for (size_t at = 0; at <= text.size(); ++at) {
    std::string cut = text;
    cut.insert(at, 1, at % 2 ? '\n' : '=');
    const std::string expected = rpc::base64_decode(text.substr(0, at));
    EXPECT_EQ(rpc::base64_decode(cut), expected) << at;
    EXPECT_EQ(expected, bytes.substr(0, at * 3 / 4)) << at;
  }
}

// Every byte value, placed well inside a long text, either decodes as the
// alphabet says or ends the text there: the bulk path classifies characters
// on its own and must agree with the alphabet on all 256.
TEST(Base64Test, EveryByteValueIsClassedAsTheAlphabetSays) {
  std::string bytes(300, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  const std::string text = enc(bytes);  // 400 characters
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    for (size_t at : {size_t{5}, size_t{40}, size_t{77}}) {
      std::string changed = text;
      changed[at] = static_cast<char>(c);
      const std::string got = rpc::base64_decode(changed);
      if (kAlphabet.find(static_cast<char>(c)) == std::string::npos) {
        EXPECT_EQ(got, rpc::base64_decode(text.substr(0, at))) << c << " at " << at;
      } else {
        EXPECT_EQ(got.size(), bytes.size()) << c << " at " << at;
        EXPECT_EQ(enc(got), changed) << c << " at " << at;
      }
    }
  }
}

TEST(Base64Test, DecodingStopsAtTheFirstStranger) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"empty text", "", ""},
      {"'=' after the first group", "Zm9v=Zm9v", "foo"},
      {"line break after the first group", "Zm9v\nZm9v", "foo"},
      {"space after the first group", "Zm9v Zm9v", "foo"},
      {"six characters give four bytes", "Zm9vYm", "foob"},
      {"five characters give three bytes", "Zm9vY", "foo"},
      {"a lone character gives nothing", "Z", ""},
      {"missing padding is no matter", "Zg", "f"},
      {"URL-safe characters are strangers", "Zm9v-_Zm9v", "foo"},
      {"a stranger first gives nothing", "*Zm9v", ""},
      {"NUL ends it", std::string("Zm9v\0Zm9v", 9), "foo"},
  };
  for (const auto& c : cases) EXPECT_EQ(rpc::base64_decode(c.in), c.out) << c.what;
}

}  // namespace
