// Test helper: points VANTEL_RUNTIME_DIR at a fresh private folder for the
// lifetime of the object, so that test runs never meet each other's sockets.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::runtime::testing {

class TempRuntimeDir {
 public:
  TempRuntimeDir() {
    if (const char* v = ::getenv("VANTEL_RUNTIME_DIR")) old_ = v;
    char tmpl[] = "/tmp/vrt-XXXXXX";  // short: socket paths are limited
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    ::setenv("VANTEL_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~TempRuntimeDir() {
    if (old_) ::setenv("VANTEL_RUNTIME_DIR", old_->c_str(), 1);
    else ::unsetenv("VANTEL_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempRuntimeDir(const TempRuntimeDir&) = delete;
  TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

}  // namespace platform::runtime::testing
