// Independent answers from /usr/bin/python3 for the tests: the first line a
// short script prints for one argument (passed as argv[1], never through a
// shell).
#pragma once

#include <string>

#include "support/testing/RunProcess.h"

namespace rk_lorvex::testing {

inline std::string pythonLine(const std::string& script, const std::string& argument) {
  const auto result = vantel::testing::runProcess({"/usr/bin/python3", "-c", script, argument});
  std::string line = result.out.substr(0, result.out.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The upper-case hexadecimal MD5 of the UTF-8 text, as hashlib gives it.
inline std::string pythonMd5(const std::string& text) {
  return pythonLine("import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).hexdigest().upper())", text);
}

}  // namespace rk_lorvex::testing
