// The harness's side of `vorn_run --serve` (tools/command_server/CommandLineServer.h): many
// driver runs in one sanitized process instead of one process each, which
// under the sanitizers costs more to start and end than most runs cost.
// The server starts on the first run, and again on the run after one that
// it did not survive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace vorn_run_test {

class VornRunServer {
 public:
  // `program`: the driver. `env`: NAME=value settings the server starts
  // with, on top of this process's, as a separate run would get them.
  explicit VornRunServer(std::string program, std::vector<std::string> env = {});
  // Ends the server as finish() does and fails the running test when it did
  // not exit 0: LeakSanitizer reports what the served runs leaked only then.
  ~VornRunServer();

  VornRunServer(const VornRunServer&) = delete;
  VornRunServer& operator=(const VornRunServer&) = delete;

  // `vorn_run args...`: the exit status and both outputs a separate run would
  // give. A run the server does not survive (a sanitizer's report, a crash)
  // is a failure whatever the server's exit status: status -1, `signal` the
  // signal that ended the server, else 0, and `err` the run's own error
  // output (where a report goes) followed by the server's.
  vantel::testing::ProcessResult run(const std::vector<std::string>& args);

  // Closes the server's input and waits for it: its exit status or signal
  // and its standard error. A server that never started ends with status 0.
  vantel::testing::ProcessResult finish();

 private:
  void start();
  // The result of a run the server ended in: it is waited for and dropped.
  vantel::testing::ProcessResult died(const std::string& why);
  // Waits for the server to end (killing it when it does not in time) and
  // fills `result` with how it ended; the server is dropped.
  void reap(vantel::testing::ProcessResult& result);

  std::string program_;
  std::vector<std::string> env_;
  vantel::testing::TempDir dir_{"vorn-run-serve-"};
  std::unique_ptr<vantel::testing::ChildProcess> server_;
  std::string server_err_;  // the running server's standard error
  int started_ = 0;
};

}  // namespace vorn_run_test
