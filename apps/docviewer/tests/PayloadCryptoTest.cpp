/*
 * Checks payload encryption against an independent path: Python derives the key, the openssl
 * program encrypts with it, and EncryptString must give the same bytes, which DecryptString turns
 * back into the text. Further tests pin the JSON text of a request body and the results for a
 * wrong password, damaged input and an empty password. Salt and vector are read from the IPC
 * settings, so both paths start from the same values.
 */
#include "apps/docviewer/ipc_client/PayloadCrypto.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "apps/docviewer/ipc_client/HostRequest.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using docviewer::DecryptString;
using docviewer::EncryptString;

// Bytes are read as unsigned, so 0xe9 gives the indexes 14 and 9; a signed char could give a
// negative one.
std::string cipherHex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// The key as Python's hashlib derives it, independent of OpenSSL's call here.
std::string pythonKeyHex(const std::string& password) {
  // Password and salt travel as arguments, not inside the script text, so they need no quoting for
  // Python.
  const auto r = vantel::testing::runProcess({"/usr/bin/python3", "-c",
                                              "import hashlib,sys\nprint(hashlib.pbkdf2_hmac('sha1', "
                                              "sys.argv[1].encode(), sys.argv[2].encode(), 1000, 32).hex())",
                                              password, docviewer::ipcSalt()});
  EXPECT_EQ(r.status, 0) << r.describe();
  // 32 key bytes print as 64 hex digits; the cut drops the newline that print adds.
  return r.out.substr(0, 64);
}

TEST(PayloadCrypto, TheHelloBodyIsExactlyTheCompactObject) {
  docviewer::PagrinHostIpcCommonApiRequest hello;
  hello.appId = "chan\"nel";
  hello.jsapiName = "request_common_ipc";
  hello.reqData = "client say hello ...";
  EXPECT_EQ(docviewer::BuildHostRequestBody(&hello),
            R"({"appId":"chan\"nel","jsapiName":"request_common_ipc","reqData":"client say hello ...","taskId":0})");
  // A request of another type gives an empty object even with its appId set, and a null pointer
  // gives empty text.
  struct Other : docviewer::PagrinApiBaseRequest {
    std::string name() const override { return "other"; }
  } other;
  other.appId = "x";
  EXPECT_EQ(docviewer::BuildHostRequestBody(&other), "{}");
  EXPECT_EQ(docviewer::BuildHostRequestBody(nullptr), "");
}

TEST(PayloadCrypto, CiphertextEqualsOpensslEncWithTheHashlibKey) {
  vantel::testing::TempDir dir;
  const std::string key = pythonKeyHex("_PagrinChan_");
  std::string iv;
  for (unsigned char c : docviewer::ipcInitVector()) {
    static const char kHex[] = "0123456789abcdef";
    iv.push_back(kHex[c >> 4]);
    iv.push_back(kHex[c & 15]);
  }
  // Lengths 0, 1, 16 and 1001 exercise the padding: a full last block still gains a whole one, so
  // the ciphertexts have 16, 16, 32 and 1008 bytes.
  for (const std::string& text :
       {std::string(), std::string("a"), std::string(16, 'b'), std::string(1000, 'c') + "\xff"}) {
    const std::string plain = dir.file("plain");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(plain, std::ios::binary) << text;
    const auto r = vantel::testing::runProcess(
        {"/usr/bin/openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", iv, "-in", plain, "-out", dir.file("cipher")});
    ASSERT_EQ(r.status, 0) << r.describe();
    std::ifstream in(dir.file("cipher"), std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    const std::string got = EncryptString("_PagrinChan_", text);
    EXPECT_EQ(cipherHex(got), cipherHex(expected)) << text.size();
    EXPECT_EQ(got.size() % 16, 0u);
    EXPECT_EQ(EncryptString("_PagrinChan_", text), got);  // fixed salt and vector
    EXPECT_EQ(DecryptString("_PagrinChan_", got), text);
  }
}

TEST(PayloadCrypto, FailuresDecryptToEmptyTextAndNoPasswordIsPlain) {
  const std::string cipher = EncryptString("one", "secret answer");
  ASSERT_FALSE(cipher.empty());
  EXPECT_EQ(DecryptString("two", cipher), "");
  // The 13 bytes of text make one 16-byte block; the cut leaves 15, which is no whole number of
  // blocks.
  EXPECT_EQ(DecryptString("one", cipher.substr(0, cipher.size() - 1)), "");
  EXPECT_EQ(DecryptString("one", ""), "");
  // Sixteen aligned bytes whose last block has bad padding.
  std::string bad = cipher;
  bad.back() ^= 0x55;
  EXPECT_EQ(DecryptString("one", bad), "");
  EXPECT_EQ(EncryptString("", "plain {json}"), "plain {json}");
  EXPECT_EQ(DecryptString("", "plain {json}"), "plain {json}");
}

}  // namespace
