// What several runtime tests share: the child program and the numpy
// reference scripts beside these tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace drav::test {

// Runs drav_runtime_child (from the programs' folder) with `args`; its
// standard input is an empty, closed pipe.
inline vantel::testing::ProcessResult runRuntimeChild(const std::vector<std::string>& args,
                                                      const std::vector<std::string>& env = {}) {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  std::vector<std::string> argv{std::string(bin != nullptr ? bin : ".") + "/drav_runtime_child"};
  argv.insert(argv.end(), args.begin(), args.end());
  return vantel::testing::runProcess(argv, {.env = env});
}

// Runs a reference script of this folder with /usr/bin/python3.
inline vantel::testing::ProcessResult runReferenceScript(const std::string& script,
                                                         const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(DRAV_RUNTIME_TEST_SCRIPTS) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return vantel::testing::runProcess(argv);
}

// The lines of a text, without their breaks.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace drav::test

// A statement that ends the process through the framework's check report,
// whose text must match `expression`. The report goes to standard output,
// a death test reads standard error: the one is sent to the other first.
#define EXPECT_DRAV_CHECK_FAILS(statement, expression) \
  EXPECT_DEATH(                                        \
      {                                                \
        dup2(STDERR_FILENO, STDOUT_FILENO);            \
        statement;                                     \
      },                                               \
      expression)
