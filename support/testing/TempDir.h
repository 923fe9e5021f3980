// A fresh private folder for one test, removed with everything in it.
#pragma once

#include <string>

namespace vantel::testing {

class TempDir {
 public:
  // Creates `<prefix>XXXXXX` (mode 0700) in $TMPDIR, else /tmp.
  explicit TempDir(const std::string& prefix = "vantel-test-");
  // Creates it in `parent` instead: e.g. "/tmp" where the path must stay
  // short (socket names).
  TempDir(const std::string& prefix, const std::string& parent);
  // Removes the folder even when a test left parts of it without write or
  // search permission.
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vantel::testing
