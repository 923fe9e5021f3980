// The receiving side of one window's messages: its socket, the messages of its
// own process, and the thread that hands them to the window procedure. Internal.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/window/WindowMessages.h"

namespace platform::window {

class WindowMessageServer {
 public:
  // Listens on `socketPath` (mode 0600, a stale file replaced); with an empty
  // path, or when the socket cannot be made, only this process can reach the
  // window (listening() tells).
  WindowMessageServer(WindowId id, const std::string& socketPath);
  // Stops delivery and removes the socket. Safe on the message thread itself
  // (a procedure destroying its window): that thread then ends on its own.
  ~WindowMessageServer();
  WindowMessageServer(const WindowMessageServer&) = delete;
  WindowMessageServer& operator=(const WindowMessageServer&) = delete;

  bool listening() const;

  // Sets the procedure; the first call starts the message thread.
  void setProc(WindowProc proc);

  // A message of this process, queued behind the others. False when the queue
  // is full (logged) or the window is going away.
  bool post(WindowMessage message);
  // Handled by the procedure before it returns; 0 without a procedure.
  int64_t send(WindowMessage message);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace platform::window
