// Expected values computed by Python (numpy, Pillow, colorsys) from the same
// inputs a test gives the toolkit: a reference that shares no code with it.
#pragma once

#include <string>
#include <vector>

namespace UiLib::testing {

struct PythonResult {
  bool ok = false;
  std::string out;    // standard output
  std::string error;  // why it failed, with the script's standard error
};

// Runs `code` with /usr/bin/python3 (the system's, which has numpy and
// Pillow) and the arguments as sys.argv[1:].
PythonResult runPython(const std::string& code, const std::vector<std::string>& args = {});

// Runs `code` after "import sys, numpy as np"; "" when it printed exactly
// "ok", else what it printed or why it failed. The checks of one test process
// share an interpreter that imported numpy and Pillow once; each still gets
// globals of its own and the caller's folder and environment.
std::string numpyCheck(const std::string& code, const std::vector<std::string>& args = {});

}  // namespace UiLib::testing
