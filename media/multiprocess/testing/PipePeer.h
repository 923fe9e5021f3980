// The Python peer of the pipe channel (rk_pipe_peer.py) in a process of its
// own: one command line in, one answer line out.
#pragma once

#include <signal.h>

#include <string>

#include "support/testing/ChildProcess.h"

namespace rkmultiprocess::testing {

// The folder of the Python helpers (rk_archive.py, rk_pipe_peer.py).
inline std::string pythonHelperDir() { return VANTEL_MP_TESTING_DIR; }

class PipePeer {
 public:
  // `role` is "server" or "client"; `baseName` the channel's pipe name
  // without suffix.
  PipePeer(const std::string& role, const std::string& baseName)
      : process_({"/usr/bin/python3", pythonHelperDir() + "/rk_pipe_peer.py", role, baseName}) {}

  // Sends one command; its answer line, or "<no answer>".
  std::string Do(const std::string& command) {
    process_.write(command + "\n");
    return process_.readLine().value_or("<no answer>");
  }

  pid_t Pid() const { return process_.pid(); }

  // Ends the peer at once, as a crash would.
  void Kill() {
    ::kill(process_.pid(), SIGKILL);
    process_.wait();
  }

 private:
  vantel::testing::ChildProcess process_;
};

}  // namespace rkmultiprocess::testing
