// What the owner of a pipe channel implements to hear from it.
#pragma once

#include "media/multiprocess/RkIpcMessage.h"

class IRkIpcListener {
 public:
  virtual ~IRkIpcListener() = default;
  // A request of the peer, on a thread of the shared task pool, several at
  // once and in no fixed order. The result is sent as the reply. A request
  // that throws gets no reply.
  virtual RkIpcMessage OnRequest(const RkIpcMessage& request) = 0;
  // The peer's connect message arrived and the way back to it is open (read
  // thread).
  virtual void OnConnected(const RkIpcMessage& message) = 0;
  // 1: the peer cannot be connected; 2: reading failed, the channel is closed
  // (read thread).
  virtual void OnError(int code) = 0;
};
