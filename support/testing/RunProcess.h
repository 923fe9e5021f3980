// Runs a program to completion and collects what it wrote: for tests that
// check a program of ours or ask a reference tool for the expected answer.
#pragma once

#include <string>
#include <vector>

namespace vantel::testing {

struct ProcessResult {
  bool started = false;  // false: it could not be started; `err` says why
  int status = -1;       // exit status, or -1 when it did not start or died of a signal
  int signal = 0;        // the signal that ended it, else 0
  std::string out;
  std::string err;

  // "exit N" / "signal N" / "not started", then both outputs, for failure messages.
  std::string describe() const;
};

struct ProcessOptions {
  // Default initialisers let callers name only the fields they set
  // ({.input = ...}) without a missing-initialiser warning.
  std::string input{};             // standard input (empty: an empty input, never the caller's)
  std::vector<std::string> env{};  // NAME=value added to the current environment, replacing a same name
  std::string workDir{};           // the child's working folder (empty: the caller's)
};

// Runs argv[0] with argv[1...] as they are, without a shell. A bare name is
// looked up on the caller's PATH; a name with a slash is used as given (after
// the change to `workDir`, when there is one). Never throws for a program
// that cannot run: the result says so.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace vantel::testing
