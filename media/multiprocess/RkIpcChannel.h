// A duplex message channel of the multi-process library over two one-way
// named pipes: the server (host side) creates and reads "<base>-server", the
// client (child side) creates and reads "<base>-client", and each opens the
// other's for writing. Each side reads a 32-byte header, then exactly the
// announced payload.
//
// Handshake: the server's Init creates its pipe; the client's Init creates its
// own and opens the server's (error 2 when the server is not there yet), and
// ConnectServer sends the connect message (category 0, command 0). A server
// that receives it opens the client's pipe and calls OnConnected.
//
// Requests run on the shared task pool, several at once; their listener's
// reply is sent back. Replies complete the SendMessageSync call waiting with
// their id, for at most 1000 ms on the channel's clock. A read failure closes
// the channel: every waiting call returns the default message at once, later
// ones do so without writing anything, and the listener hears OnError(2).
//
// What this channel adds to the pipes' plain protocol, because the other side
// is another process:
//  - a peer must pass the peer check (by default: the same user as this
//    process), on the pipe it connects to and on the pipe it serves; any other
//    connection is closed, and a second peer is shut out while the first
//    conversation goes on;
//  - a payload length above kRkIpcMaxPayload is a read failure, with nothing
//    allocated for it, and such a message is never sent;
//  - writes made before the way to the peer is open (a server before the
//    connect message) are held and sent in order once it is; a held
//    synchronous request whose caller has given up is dropped, never sent late.
//
// Lifetime: owners hold one reference; every queued write and every running
// request task holds one more, so the channel outlives its owner's Release
// until that work is done. Owners call SetListener, Init, (client)
// ConnectServer, and at the end SetListener(nullptr) and Release.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/multiprocess/IRkIpcChannel.h"
#include "media/multiprocess/RkIoThread.h"
#include "platform/pipe/PeerCredentials.h"
#include "support/Clock.h"

namespace pplx {
struct scheduler_interface;
}  // namespace pplx

namespace platform::pipe {
class NamedPipe;
class NamedPipeWriter;
class StopEvent;
}  // namespace platform::pipe

class RkIpcChannel final : public IRkIpcChannel {
 public:
  // How long SendMessageSync waits for its reply.
  static constexpr int64_t kReplyWaitUs = 1000 * 1000;

  // `baseName` is the full pipe name without suffix ("\\.\Pipe\ManagerService").
  // The channel starts its threads; no pipe exists until Init.
  RkIpcChannel(const std::string& baseName, bool server, support::Clock& clock = support::steadyClock());

  // Replaces the peer check (before Init). The default admits peers of this
  // process's user.
  void SetPeerCheck(platform::pipe::PeerCheck check);

  void SetListener(IRkIpcListener* listener) override;
  int Init() override;
  int ConnectServer() override;
  int SendMessage(const RkIpcMessage& message) override;
  RkIpcMessage SendMessageSync(const RkIpcMessage& request) override;

  // Client: waits until the server has connected to this side's pipe (the
  // way back, the handshake's second pipe open) for at most `waitUs` on the
  // channel's clock. True once it has; false when the wait ran out or the
  // channel failed or closed first.
  bool WaitForServer(int64_t waitUs);

  const std::string& InboundName() const { return inboundName_; }
  const std::string& OutboundName() const { return outboundName_; }

  // The id of a connect message: a counter of its own, advanced like
  // nextIpcMessageId.
  static int64_t connectMessageId();

 private:
  ~RkIpcChannel() override;

  struct Pending {
    bool answered = false;
    RkIpcMessage reply;
  };
  struct HeldWrite {
    RkIpcMessage message;
    bool synchronous;  // dropped when its caller has stopped waiting
  };

  void ReadLoop();
  // Reads one conversation; the error to raise when it failed, else 0.
  int ReadConversation();
  // False when the read loop must end (the channel is failing or going).
  bool HandleConnect(const RkIpcMessage& message);
  bool Dispatch(RkIpcMessage message);
  // Takes the oldest queued request and runs it (a pool task).
  void RunQueuedRequest();
  void RunRequest(const RkIpcMessage& request);
  void RaiseError(int code);
  // Records whether the peer connected to the way in (read thread).
  void SetPeerState(bool connected);
  // Calls OnConnected or OnError under the listener lock, keeping the channel
  // alive meanwhile; false when that call dropped the last reference.
  template <class Call>
  bool NotifyListener(Call call);

  // Opens the peer's pipe as the way out (after the peer check) and sends
  // the writes held so far. 0 or the Windows error.
  int OpenOutbound();
  int QueueWrite(const RkIpcMessage& message, bool synchronous);
  // On the write thread.
  void Write(const RkIpcMessage& message, bool synchronous);
  void FlushHeld();
  bool StillWaitedFor(int64_t id);
  void WriteNow(const RkIpcMessage& message);

  const bool server_;
  const std::string inboundName_;
  const std::string outboundName_;
  support::Clock& clock_;
  platform::pipe::PeerCheck peerCheck_;
  // The shared task pool that runs the requests; held so that it lives as
  // long as a request task may still be queued on it.
  std::shared_ptr<pplx::scheduler_interface> pool_;

  std::unique_ptr<platform::pipe::StopEvent> stop_;
  std::unique_ptr<platform::pipe::NamedPipe> inbound_;  // used by the read thread only

  // The way to the peer and the writes held until it exists (write thread,
  // and the read thread when it opens the way).
  std::mutex outboundMutex_;
  std::unique_ptr<platform::pipe::NamedPipeWriter> outbound_;
  std::deque<HeldWrite> held_;

  // The pending table and the open flag.
  std::mutex pendingMutex_;
  std::condition_variable replied_;
  std::map<int64_t, std::shared_ptr<Pending>> pending_;
  bool open_ = true;

  // Whether the peer has connected to the way in, or never will.
  std::mutex peerMutex_;
  std::condition_variable peerChanged_;
  bool peerConnected_ = false;
  bool peerGone_ = false;

  // The listener and the request tasks running in it. OnConnected and OnError
  // run under callbackMutex_ (not held by request tasks, which run at once).
  std::mutex callbackMutex_;
  std::mutex listenerMutex_;
  std::condition_variable requestsDone_;
  IRkIpcListener* listener_ = nullptr;
  int requestsInListener_ = 0;

  // Requests waiting for a pool thread, one pool task each. The channel owns
  // them: a process that ends with work still queued on the pool loses that
  // work, never the memory's owner.
  std::mutex queuedMutex_;
  std::deque<RkIpcMessage> queued_;

  // Destroyed first to last: the write thread, then the read thread.
  std::unique_ptr<RkIoThread> readThread_;
  std::unique_ptr<RkIoThread> writeThread_;
};
