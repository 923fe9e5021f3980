// The Python window-message peer (window_peer.py) in a process of its own.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"

namespace platform::window::testing {

class WindowPeer {
 public:
  // `role` is "owner", "mute", "silent" or "sender" (see window_peer.py);
  // `record` is the class and title an owner writes into its window's record.
  // Waits for the peer's "ready".
  WindowPeer(const std::string& role, uint32_t windowId, const std::vector<std::string>& record = {})
      : process_(command(role, windowId, record)) {
    ready_ = process_.readLine() == std::optional<std::string>("ready");
  }

  bool ready() const { return ready_; }
  // One command line; its answer line, or "<no answer>".
  std::string Do(const std::string& command) {
    process_.write(command + "\n");
    return readLine();
  }
  std::string readLine() { return process_.readLine().value_or("<no answer>"); }

  // Ends the peer at once, as a crash would.
  void kill() {
    ::kill(process_.pid(), SIGKILL);
    process_.wait();
  }

 private:
  static std::vector<std::string> command(const std::string& role, uint32_t windowId,
                                          const std::vector<std::string>& record) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(PLATFORM_WINDOW_TESTING_DIR) + "/window_peer.py",
                                     role, std::to_string(windowId)};
    argv.insert(argv.end(), record.begin(), record.end());
    return argv;
  }

  vantel::testing::ChildProcess process_;
  bool ready_ = false;
};

}  // namespace platform::window::testing
