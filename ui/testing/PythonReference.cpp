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

}  // namespace UiLib::testing
