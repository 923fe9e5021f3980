// Runs a Python script with /usr/bin/python3 as a reference for the tests
// (numpy's linear algebra, struct's byte layouts): the script reads its input
// from standard input and answers on standard output.
#pragma once

#include <string>

namespace tarvo::engine::testing {

struct PythonResult {
  bool ok = false;    // the script ran and exited with status 0
  std::string out;    // its standard output
  std::string error;  // why it did not run, or its standard error
};

PythonResult runPython(const std::string& script, const std::string& input);

}  // namespace tarvo::engine::testing
