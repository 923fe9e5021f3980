// Test helper: points VANTEL_RUNTIME_DIR at a fresh private folder for the
// lifetime of the object, so that test runs never meet each other's sockets.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "support/testing/TempDir.h"

namespace platform::runtime::testing {

class TempRuntimeDir {
 public:
  TempRuntimeDir() {
    if (const char* v = ::getenv("VANTEL_RUNTIME_DIR")) old_ = v;
    ::setenv("VANTEL_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  // The variable is restored first; the folder goes with `dir_`.
  ~TempRuntimeDir() {
    if (old_) ::setenv("VANTEL_RUNTIME_DIR", old_->c_str(), 1);
    else ::unsetenv("VANTEL_RUNTIME_DIR");
  }
  TempRuntimeDir(const TempRuntimeDir&) = delete;
  TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;

  const std::string& path() const { return dir_.path(); }

 private:
  // Always under /tmp and short, whatever TMPDIR says: socket paths are limited.
  vantel::testing::TempDir dir_{"vrt-", "/tmp"};
  std::optional<std::string> old_;
};

}  // namespace platform::runtime::testing
