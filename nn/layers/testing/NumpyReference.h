// Runs a numpy script through /usr/bin/python3 for reference values: the
// script gets a private folder as argv[1] and writes its answers there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace vorn::test {

class NumpyReference {
 public:
  // Runs `script` with the folder and `args`; fails the test when it fails.
  bool run(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script, dir_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    const vantel::testing::ProcessResult result = vantel::testing::runProcess(argv);
    EXPECT_EQ(result.status, 0) << result.describe();
    output_ = result.out;
    return result.status == 0;
  }

  // What the last script printed.
  const std::string& output() const { return output_; }

  std::string path(const std::string& name) const { return dir_.file(name); }

  // The whole file in one read (tables run to megabytes, and a byte-by-byte
  // copy of that size costs seconds in the sanitizer build); empty when it
  // cannot be read.
  std::vector<unsigned char> read(const std::string& name) const {
    const std::string bytes = vantel::testing::readFileBytes(path(name));
    return {bytes.begin(), bytes.end()};
  }

 private:
  vantel::testing::TempDir dir_{"vorn-numpy-"};
  std::string output_;
};

}  // namespace vorn::test
