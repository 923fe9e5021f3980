#include "base/rpc/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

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
