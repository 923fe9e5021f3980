#include "ui/testing/PythonReference.h"

#include "support/testing/RunProcess.h"

namespace UiLib::testing {

PythonResult runPython(const std::string& code, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  const vantel::testing::ProcessResult run = vantel::testing::runProcess(argv);
  PythonResult result;
  result.ok = run.status == 0;
  result.out = run.out;
  if (!result.ok) result.error = run.describe();
  return result;
}

std::string numpyCheck(const std::string& code, const std::vector<std::string>& args) {
  const PythonResult result = runPython("import sys\nimport numpy as np\n" + code, args);
  if (!result.ok) return result.error;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out == "ok" ? std::string() : out;
}

}  // namespace UiLib::testing
