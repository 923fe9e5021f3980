// The host's process log as a test reads it: a server key made with OpenSSL
// is put in $VANTEL_HLOG_PUBKEY for the scope (the earlier value comes back
// afterwards), and the log files are read with the log's own reader in
// Python, which knows nothing of the writer.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace browserhost::testing {

class HostLogReader {
 public:
  explicit HostLogReader(const std::string& folder) : keyPem_(folder + "/server.pem") {
    using vantel::testing::runProcess;
    const auto made =
        runProcess({"/usr/bin/openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", keyPem_});
    EXPECT_EQ(made.status, 0) << made.describe();
    const auto pub = runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, "--pubkey", keyPem_});
    EXPECT_EQ(pub.status, 0) << pub.describe();
    const std::string hex = pub.out.substr(0, pub.out.find('\n'));
    EXPECT_EQ(hex.size(), 128u);
    if (const char* old = ::getenv("VANTEL_HLOG_PUBKEY")) oldKey_ = old;
    ::setenv("VANTEL_HLOG_PUBKEY", hex.c_str(), 1);
  }
  ~HostLogReader() {
    if (oldKey_)
      ::setenv("VANTEL_HLOG_PUBKEY", oldKey_->c_str(), 1);
    else
      ::unsetenv("VANTEL_HLOG_PUBKEY");
  }
  HostLogReader(const HostLogReader&) = delete;
  HostLogReader& operator=(const HostLogReader&) = delete;

  // Every line of every log file in `dir` ("" when there is none).
  std::string read(const std::string& dir) const {
    namespace fs = std::filesystem;
    std::vector<std::string> argv = {"/usr/bin/python3", HLOG_READER_SCRIPT, "--key", keyPem_};
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".hlog") argv.push_back(e.path().string());
    if (argv.size() == 4) return {};
    const auto r = vantel::testing::runProcess(argv);
    EXPECT_EQ(r.status, 0) << r.describe();
    return r.out;
  }

  // How often `part` occurs in `text`.
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

 private:
  std::string keyPem_;
  std::optional<std::string> oldKey_;
};

}  // namespace browserhost::testing
