// "applet_client_thread": the thread on which the pipe client connects and,
// at the end, lets its channel go, one task after the other.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/loop/MessageLoop.h"
#include "support/Clock.h"

namespace docviewer {

class ClientThread {
 public:
  ClientThread();
  // Ends the thread after the task in progress (joins it).
  ~ClientThread();
  ClientThread(const ClientThread&) = delete;
  ClientThread& operator=(const ClientThread&) = delete;

  bool Post(std::function<void()> task);

  // Runs `task` on the thread and waits for it at most `limit` on `clock`:
  // false when it did not end in time (or could not be posted), so that a
  // thread stuck on a dead peer never holds the program's end.
  bool RunAndWait(std::function<void()> task, std::chrono::milliseconds limit, support::Clock& clock);

 private:
  base::MessageLoop loop_;
  std::thread thread_;
};

}  // namespace docviewer
