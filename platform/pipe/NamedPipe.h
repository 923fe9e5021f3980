// The pipe end its creator reads: CreateNamedPipe and ConnectNamedPipe over a
// Unix stream socket (see PipePath.h for where it lives).
//
// Creating binds and listens (socket mode 0600). A socket file left by a pipe
// that is gone (it refuses connections) is removed first; a live pipe of the
// same name is never taken over: the create fails, so that a second owner
// cannot steal the conversations of the first. connect() accepts one peer;
// every later connection is closed as soon as it is seen once that
// conversation has begun, while it goes on and the name stays served. A stop event ends a blocked
// wait or read. The socket file goes with the object.
//
// A second owner finds out whether the name is served by connecting to it, so
// a connection that closes before it sent its first byte is taken for such a
// probe, not for a peer: the pipe waits for the next peer instead of failing.
// (A peer that dies before writing anything is therefore noticed only by its
// other pipe.) Later peers are turned away only once the connection has sent
// a byte: one that arrives while a probe is still open waits, and becomes the
// peer when the probe closes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipe/PeerCredentials.h"
#include "platform/pipe/StopEvent.h"
#include "support/UniqueFd.h"

namespace platform::pipe {

class NamedPipe {
 public:
  // 0 and the pipe, or the Windows error: kErrorAccessDenied when a live pipe
  // serves the name (or something other than a socket stands there), and the
  // codes of pipeSocketPath.
  static int create(std::string_view name, std::unique_ptr<NamedPipe>& pipe);
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  enum class Status { kOk, kStopped, kFailed };

  // Waits for the peer (ConnectNamedPipe). A connection whose peer `check`
  // refuses is closed and the wait goes on. kFailed when accepting fails for
  // good; kOk at once when a peer is already connected.
  Status connect(const StopEvent& stop, const PeerCheck& check);
  // The connected peer, as the kernel recorded it.
  const PeerCredentials& peer() const { return peer_; }

  // Reads exactly `size` bytes of the connection. kFailed when the peer closed
  // (even in the middle) or the read failed; the connection is then dropped.
  // Connections that arrive meanwhile are closed.
  Status readExact(void* buffer, size_t size, const StopEvent& stop);

  // Closes the connection (DisconnectNamedPipe); the name stays served.
  void disconnect();

 private:
  NamedPipe(support::UniqueFd listener, std::string path, dev_t dev, ino_t ino);
  // Waits for a peer that `check_` accepts.
  Status acceptPeer(const StopEvent& stop);
  // Accepts what waits on the listening socket and closes it (only once the
  // conversation has begun).
  void turnAwayLaterPeers();
  // Reads what the connection has into the buffer; kOk when something came.
  Status fill(const StopEvent& stop);

  support::UniqueFd listener_;
  support::UniqueFd connection_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
  PeerCheck check_;
  PeerCredentials peer_;
  // Bytes received and not yet handed out: one receive serves a message
  // header and a short payload together.
  std::vector<unsigned char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t received_ = 0;  // on this connection so far
};

}  // namespace platform::pipe
