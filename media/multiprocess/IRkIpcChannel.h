// A duplex message channel between the host and a child process, built from
// two one-way pipes, one owned by each side (RkIpcChannel.h says how).
#pragma once

#include "media/multiprocess/RkIpcMessage.h"
#include "media/multiprocess/RkRefCount.h"

class IRkIpcListener;

class IRkIpcChannel : public RkRefCount {
 public:
  // Stores the listener (null detaches it). Once it returns, no callback of
  // the channel runs in the listener it replaced, except one that called it.
  virtual void SetListener(IRkIpcListener* listener) = 0;
  // Creates this side's pipe and starts reading it; the client also opens the
  // server's pipe. 0 or the Windows error code (2: the server is not there).
  virtual int Init() = 0;
  // Client only: sends the connect message. The result of SendMessage; -1 on
  // a server.
  virtual int ConnectServer() = 0;
  // Queues a message for writing. 0, or -1 when it cannot be queued.
  virtual int SendMessage(const RkIpcMessage& message) = 0;
  // Sends a request and waits for the reply with its id, at most 1000 ms; the
  // default message when none came.
  virtual RkIpcMessage SendMessageSync(const RkIpcMessage& request) = 0;
};
