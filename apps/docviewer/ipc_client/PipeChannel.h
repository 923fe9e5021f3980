// The channel to the messenger: the client end of the duplex pipe
// "\\.\pipe\mojo." + name, opened only when it is served now by a process of
// this user. Its thread "ipc_thread" reads frames and hands them to the
// listener; writes go out from whichever thread sends. "Connected" means
// opened and checked; the peer's process id is the one the kernel recorded.
//
// A header that announces more than kIpcMaxPayload ends the channel (one log
// line) before anything is allocated; a read failure or the end of the
// stream is the channel error. Either is reported once, through
// OnChannelError.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "apps/docviewer/ipc_client/IpcMessage.h"

namespace platform::pipe {
class NamedPipeClient;
class StopEvent;
}  // namespace platform::pipe

namespace docviewer {

class IpcChannelListener {
 public:
  virtual ~IpcChannelListener() = default;
  virtual void OnMessageReceived(const IpcMessage& message) = 0;
  virtual void OnChannelConnected(pid_t peer) = 0;
  virtual void OnChannelError() = 0;
};

class PipeChannel {
 public:
  static constexpr const char* kPipePrefix = "\\\\.\\pipe\\mojo.";

  // The channel, or null and the Windows error of the pipe's opening
  // (2: not served now; 5: served by another user; 123: the name cannot be
  // a pipe name). Nothing is read before Start.
  static std::unique_ptr<PipeChannel> Open(const std::string& name, IpcChannelListener* listener, int& error);
  // Starts the reading thread; it calls the listener, first with
  // OnChannelConnected.
  void Start();
  ~PipeChannel();
  PipeChannel(const PipeChannel&) = delete;
  PipeChannel& operator=(const PipeChannel&) = delete;

  // False when the message is too long or the messenger is gone.
  bool Send(const IpcMessage& message);

  // Stops the reading thread (waits for it unless called on it); no
  // listener call follows.
  void Close();

 private:
  PipeChannel(std::unique_ptr<platform::pipe::NamedPipeClient> pipe, IpcChannelListener* listener);
  void ReadLoop();

  std::unique_ptr<platform::pipe::NamedPipeClient> pipe_;
  std::unique_ptr<platform::pipe::StopEvent> stop_;
  IpcChannelListener* listener_;
  std::thread reader_;
};

}  // namespace docviewer
